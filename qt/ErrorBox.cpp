/*
 * Builds the application-modal error box and runs it until closed; its text is plain, so markup in
 * a message shows as typed, and the unique_ptr then frees it.
 */
#include "qt/ErrorBox.h"

#include "window/WindowText.h"

#include <QMessageBox>

std::unique_ptr<QMessageBox> CreateErrorBox(const std::string &Message)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QString::fromUtf8(ApplicationTitleText),
                                             QString::fromStdString(ErrorBoxText(Message)), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

void ShowErrorBox(const std::string &Message)
{
    CreateErrorBox(Message)->exec();
}
