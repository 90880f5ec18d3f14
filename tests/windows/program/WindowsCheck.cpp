// velunar-windows-check: the program's own print and Fill Form paths, run on their own under wine, where the
// window's printer dialog and tray cannot be driven.
//   print PRINTER PHOTO PNG  prints the page of the virtual card's holder (PHOTO as the photograph) to PRINTER as the
//                            preview's Print does, and writes the page as the preview shows it, at 40 dpi,
//                            to PNG (the picture the Linux tests hold against librsvg's);
//   fill TEMPLATE PHOTO      types TEMPLATE for the same card into the window that has the focus, as a card
//                            read in Fill Form mode does.
// Exits 0 when done, 1 with the reason when not, 2 on wrong use.
#include <DemoRecord.h>
#include <FillFormEngine.h>
#include <OutputOptions.h>
#include <PlatformFillExecutor.h>
#include <ReportCard.h>
#include <ReportError.h>
#include <ReportPrint.h>
#include <ReportRender.h>

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError("cannot read " + path.toStdString());
    return file.readAll();
}

int Print(const QStringList& arguments) {
    ReportData data;
    data.Card = ExpectedDemoRecord();
    data.DateStyle = 5;
    data.PhotoPath = arguments[3].toStdString();
    const TPreparedReport page = PrepareCardReport(data, "");
    const TPageImage shown = RenderSvgToImage(page.Svg, page.BaseFile, page.SourceName, 40.0 / 72.0);
    const QImage picture(shown.Pixels.data(), shown.Width, shown.Height, shown.Stride,
                         QImage::Format_ARGB32_Premultiplied);
    if (!picture.save(arguments[4], "PNG"))
        throw ReportError("cannot write " + arguments[4].toStdString());
    PrintReport(arguments[2].toStdString(), page, "VELUNAR", 1);
    std::puts("printed");
    return 0;
}

int Fill(const QStringList& arguments) {
    const std::unique_ptr<FillExecutor> executor = CreatePlatformFillExecutor();
    if (!executor)
        throw ReportError("Fill Form cannot reach other programs here");
    const QByteArray photo = ReadAll(arguments[3]);
    OutputOptions options;
    options.ReadPhoto = true;
    FillFormEngine engine(*executor);
    QEventLoop loop;
    // The clipboard is ours: the target may still be fetching the last value from it after the fill.
    engine.OnFinished = [&loop] { QTimer::singleShot(2000, &loop, &QEventLoop::quit); };
    engine.Type(arguments[2].toStdString(), ExpectedDemoRecord(), options,
                std::vector<std::uint8_t>(photo.begin(), photo.end()));
    loop.exec();
    std::puts("typed");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    const QString command = arguments.value(1);
    if (!((command == QLatin1String("print") && arguments.size() == 5) ||
          (command == QLatin1String("fill") && arguments.size() == 4))) {
        std::fputs("usage: velunar-windows-check print PRINTER PHOTO PNG | fill TEMPLATE PHOTO\n", stderr);
        return 2;
    }
    try {
        return command == QLatin1String("print") ? Print(arguments) : Fill(arguments);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
