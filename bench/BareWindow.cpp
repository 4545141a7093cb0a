// A bare Qt Widgets window of the window program's outer size and place,
// with one push button where "Рисовать" is and nothing else: what the
// desktop benchmark holds the program's start-up and clicks against.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Фрактал Мадельброта"));
    window.setGeometry(192, 114, 500, 391);
    QPushButton button(QStringLiteral("Рисовать"), &window);
    button.setGeometry(392, 216, 57, 33);
    window.show();
    return application.exec();
}
