#pragma once

#include "reactive/tasks.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace lv {

class WindowContext;

struct AudioDevicesInfo
{
    QStringList devices;
    QString current;
};

// The chooser of the audio input device. It shows nothing until the device list and the current
// device are known, nothing for an empty list, and otherwise what the builder makes of them.
class AudioInput : public QWidget
{
    Q_OBJECT
public:
    using SetDevice = std::function<void(const QString &name)>;
    using Builder = std::function<QWidget *(const QStringList &devices, const QString &current,
                                            SetDevice setDevice, QWidget *parent)>;

    AudioInput(WindowContext &context, Builder builder, bool isCm, bool isVoiceCall,
               QWidget *parent = nullptr);

    // The devices (the translated "System Sound" first when loopback is supported) and the
    // current one.
    static QCoro::Task<AudioDevicesInfo> getDevicesInfo(QPointer<WindowContext> context, bool isCm,
                                                        bool isVoiceCall);
    // The stored device, or the default when none is stored.
    static QCoro::Task<QString> getValue(QPointer<WindowContext> context, bool isCm,
                                         bool isVoiceCall);
    // The translated "System Sound" when loopback is supported, else "".
    static QString getDefault(WindowContext &context);
    static QCoro::Task<QString> getAudioInput(QPointer<WindowContext> context, bool isCm,
                                              bool isVoiceCall);
    // Stores name; the default device is stored as "".
    static QCoro::Task<void> setDevice(QPointer<WindowContext> context, QString name, bool isCm,
                                       bool isVoiceCall);

    // Whether the device list has been read (shown or found empty).
    bool isLoaded() const { return m_loaded; }
    QWidget *content() const { return m_content; }

private:
    QCoro::Task<void> load();

    QPointer<WindowContext> m_context;
    Builder m_builder;
    bool m_isCm;
    bool m_isVoiceCall;
    bool m_loaded = false;
    int m_readings = 0;
    QPointer<QWidget> m_content;
};

} // namespace lv
