// velunar-fill-target OUTPUT: a form for Fill Form to type into: two text fields, a picture box that takes
// a pasted picture, a third text field. Enter in the last field writes what arrived to OUTPUT (UTF-8, one
// "name=value" line each) and quits.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class PictureBox : public QWidget {
public:
    PictureBox() {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(120, 120);
    }
    QString Pasted = QStringLiteral("none");

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!event->matches(QKeySequence::Paste)) {
            QWidget::keyPressEvent(event);
            return;
        }
        const QImage picture = QApplication::clipboard()->image();
        Pasted = picture.isNull()
                     ? QStringLiteral("no picture")
                     : QString::number(picture.width()) + QLatin1Char('x') + QString::number(picture.height());
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2)
        return 2;
    QWidget form;
    form.setWindowTitle(QStringLiteral("VELUNAR fill target"));
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    auto* picture = new PictureBox;
    auto* last = new QLineEdit;
    auto* layout = new QVBoxLayout(&form);
    for (QWidget* field : {static_cast<QWidget*>(first), static_cast<QWidget*>(second), static_cast<QWidget*>(picture),
                           static_cast<QWidget*>(last)})
        layout->addWidget(field);
    QObject::connect(last, &QLineEdit::returnPressed, [&] {
        QFile output(arguments[1]);
        if (output.open(QIODevice::WriteOnly))
            output.write((QStringLiteral("first=") + first->text() + QStringLiteral("\nsecond=") + second->text() +
                          QStringLiteral("\npicture=") + picture->Pasted + QStringLiteral("\nlast=") + last->text() +
                          QLatin1Char('\n'))
                             .toUtf8());
        QApplication::quit();
    });
    form.show();
    first->setFocus();
    return QApplication::exec();
}
