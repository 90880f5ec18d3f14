// A small window that takes the keyboard focus and, on Ctrl+V, saves the picture on the
// clipboard as PNG to the path given (or "none" when there is no picture) and quits.
// Usage: fillform_target <window title> <output.png>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include <cstdio>

namespace {

class PasteTarget : public QWidget {
public:
    explicit PasteTarget(QString output) : m_output(std::move(output)) {
        setFocusPolicy(Qt::StrongFocus);
        resize(300, 300);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Paste)) {
            QWidget::keyPressEvent(event);
            return;
        }
        const QImage picture = QApplication::clipboard()->image();
        if (picture.isNull()) {
            QFile file(m_output);
            if (file.open(QIODevice::WriteOnly))
                file.write("none");
        } else {
            picture.save(m_output, "PNG");
        }
        std::printf("%dx%d\n", picture.width(), picture.height());
        std::fflush(stdout);
        QApplication::quit();
    }

private:
    QString m_output;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    PasteTarget window(QString::fromLocal8Bit(argv[2]));
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    window.show();
    window.activateWindow();
    return app.exec();
}
