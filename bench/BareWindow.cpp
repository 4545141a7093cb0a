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
    // As ui/Unit1.ui stores them (bench/CMakeLists.txt).
    window.setGeometry(FORM_WINDOW);
    QPushButton button(QStringLiteral("Рисовать"), &window);
    button.setGeometry(FORM_BUTTON);
    window.show();
    return application.exec();
}
