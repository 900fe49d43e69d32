// A label that keeps its caption exactly as set (line ends "\r\n" included)
// and shows it with the line breaks the toolkit understands.
#pragma once

#include <QLabel>

class TCaptionLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    void SetCaption(const QString &Caption)
    {
        caption_ = Caption;
        QString shown = Caption;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        setText(shown);
    }
    const QString &Caption() const { return caption_; }

private:
    QString caption_;
};
