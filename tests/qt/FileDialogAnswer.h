// Answers the next file dialog the window opens, as its user would.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTimer>

// What the next file dialog showed: its folder, the name it suggested and
// its types; File is then chosen, or the dialog cancelled when it is empty.
struct TSaveDialogSeen {
    bool Shown = false;
    QString Folder, Name;
    QStringList Types;
};

inline void AnswerSaveDialog(const QString &File, TSaveDialogSeen &Seen)
{
    // The dialog runs its own loop; this looks for it from there.
    QTimer::singleShot(10, [File, &Seen] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) return AnswerSaveDialog(File, Seen);
        Seen.Shown = true;
        Seen.Folder = dialog->directory().absolutePath();
        const QStringList selected = dialog->selectedFiles();
        Seen.Name = selected.isEmpty() ? QString() : QFileInfo(selected[0]).fileName();
        Seen.Types = dialog->nameFilters();
        if (File.isEmpty()) {
            dialog->reject();
        } else {
            // selectFile leaves the name box alone once it has the focus
            // (which a loaded machine gives it before this runs): the name
            // is typed into the box, as the user would.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(File);
            else
                dialog->selectFile(File);
            static_cast<QDialog *>(dialog)->accept();
        }
    });
}
