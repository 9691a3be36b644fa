/*
 * Reads the audio input devices and the current choice from the core, and hands both to a builder
 * that makes the visible chooser. Construction and every language change start a load, and the
 * newest load replaces the content. The setter given to the builder stores a choice without
 * waiting for the result. The default device is kept as an empty string and turned back into its
 * translated name on reading.
 */
#include "desktop/widgets/audio_input.h"

#include "context/native_model.h"
#include "context/window_context.h"
#include "generated_bridge.h"
#include "models/common/common.h"
#include "ui/widgets/language_follower.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

namespace lv {

namespace {

Q_LOGGING_CATEGORY(lcAudioInput, "lumivane.audioinput")

const QString kAudioInputOption = QStringLiteral("audio-input");

// A failed query counts as no loopback, so the list is still built, just without the "System
// Sound" entry.
bool supportsLoopback(WindowContext &context)
{
    try {
        return context.platformFFI().ffiBind().mainAudioSupportLoopback();
    } catch (const std::exception &error) {
        qCWarning(lcAudioInput) << "loopback support unknown:" << error.what();
        return false;
    }
}

// Starts the write and returns at once, which lets a plain callback use the coroutine setDevice.
void storeDevice(QPointer<WindowContext> context, QString name, bool isCm, bool isVoiceCall)
{
    reactive::spawn(AudioInput::setDevice(context, std::move(name), isCm, isVoiceCall),
                    "store audio input device");
}

} // namespace

AudioInput::AudioInput(WindowContext &context, Builder builder, bool isCm, bool isVoiceCall,
                       QWidget *parent)
    : QWidget(parent)
    , m_context(&context)
    , m_builder(std::move(builder))
    , m_isCm(isCm)
    , m_isVoiceCall(isVoiceCall)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stays hidden until load has a list and the builder has returned a widget.
    hide();
    reactive::spawn(load(), "read audio input devices");
    // The list starts with the translated "System Sound": read again in the new language.
    onLanguageChange(this, [this] { reactive::spawn(load(), "read audio input devices"); });
}

QCoro::Task<void> AudioInput::load()
{
    QPointer<AudioInput> self(this);
    // Each load takes its own number. If load 1 is still waiting when load 2 starts, m_readings is
    // 2, and load 1 gives up on resuming because 1 != 2.
    const int reading = ++m_readings;
    const auto info = co_await getDevicesInfo(m_context, m_isCm, m_isVoiceCall);
    // Only the latest reading counts: a language switch may have started another meanwhile.
    if (!self || reading != m_readings)
        co_return;
    m_loaded = true;
    // The old chooser is hidden at once but deleted from the event loop, since one of its own
    // handlers may still be running.
    if (QWidget *old = m_content) {
        m_content = nullptr;
        old->hide();
        old->deleteLater();
    }
    if (info.devices.isEmpty() || !m_builder) {
        hide(); // nothing to choose from: nothing shown
        co_return;
    }
    // Copies instead of this: the builder's widget may keep the setter, and a call to it must not
    // depend on this object being alive.
    const QPointer<WindowContext> context = m_context;
    const bool isCm = m_isCm;
    const bool isVoiceCall = m_isVoiceCall;
    SetDevice set = [context, isCm, isVoiceCall](const QString &name) {
        storeDevice(context, name, isCm, isVoiceCall);
    };
    m_content = m_builder(info.devices, info.current, set, this);
    if (m_content) {
        layout()->addWidget(m_content);
        show();
    }
}

QCoro::Task<AudioDevicesInfo> AudioInput::getDevicesInfo(QPointer<WindowContext> context, bool isCm,
                                                         bool isVoiceCall)
{
    AudioDevicesInfo info;
    if (!context)
        co_return info;
    info.devices = co_await context->platformFFI().ffiBind().mainGetSoundInputs();
    // The context may have gone during the await. The devices read so far are returned, with no
    // current one.
    if (!context)
        co_return info;
    if (supportsLoopback(*context))
        info.devices.prepend(translate(*context, QStringLiteral("System Sound")));
    info.current = co_await getValue(context, isCm, isVoiceCall);
    co_return info;
}

QCoro::Task<QString> AudioInput::getValue(QPointer<WindowContext> context, bool isCm,
                                          bool isVoiceCall)
{
    // An empty stored value stands for the default, so it is replaced by the default's name in the
    // present language.
    const QString stored = co_await getAudioInput(context, isCm, isVoiceCall);
    if (!stored.isEmpty() || !context)
        co_return stored;
    co_return getDefault(*context);
}

QString AudioInput::getDefault(WindowContext &context)
{
    return supportsLoopback(context) ? translate(context, QStringLiteral("System Sound"))
                                     : QString();
}

QCoro::Task<QString> AudioInput::getAudioInput(QPointer<WindowContext> context, bool isCm,
                                               bool isVoiceCall)
{
    if (!context)
        co_return QString();
    auto &bridge = context->platformFFI().ffiBind();
    // isCm matters only for voice calls; otherwise one shared option holds the device.
    if (isVoiceCall)
        co_return co_await bridge.getVoiceCallInputDevice(isCm);
    co_return co_await bridge.mainGetOption(kAudioInputOption);
}

// Because the default is stored as "", a choice of "System Sound" made in one language still
// matches the list after a switch to another. Without loopback the default is already "", so every
// real device name is stored unchanged.
QCoro::Task<void> AudioInput::setDevice(QPointer<WindowContext> context, QString name, bool isCm,
                                        bool isVoiceCall)
{
    if (!context)
        co_return;
    // The default device is never stored by name.
    if (name == getDefault(*context))
        name.clear();
    auto &bridge = context->platformFFI().ffiBind();
    if (isVoiceCall)
        co_await bridge.setVoiceCallInputDevice(isCm, name);
    else
        co_await bridge.mainSetOption(kAudioInputOption, name);
}

} // namespace lv
