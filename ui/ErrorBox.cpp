#include "ErrorBox.h"

#include "ErrorBoxText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

QString applicationTitle()
{
    return applicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString applicationTitle(const QString& name)
{
    const QString stem = name.left(name.indexOf('.'));
    return stem.left(1) + stem.mid(1).toLower();
}

void showErrorBox(const QString& message, QWidget* parent)
{
    const QString text = QString::fromStdString(fractal::errorBoxText(message.toStdString()));
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent);
    // Entry texts are shown as typed, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void showErrorBox(std::exception_ptr error, QWidget* parent)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        showErrorBox(QString::fromStdString(e.what()), parent);
    } catch (...) {
        showErrorBox(QStringLiteral("Unknown error"), parent);
    }
}
