#pragma once

#include <QObject>
#include <QString>

namespace lv {

// The text of an input field, held apart from the field so that other code (the connect entry)
// can find it in the window's registry and write into it. The field follows textChanged().
class TextEditingController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &text() const { return m_text; }
    // Notifies only when the text changes.
    void setText(const QString &text);

signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};

} // namespace lv
