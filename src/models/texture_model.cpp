/*
 * Records for each display whether it is drawn into a GPU texture, and emits changed() once
 * setTextureType has stored a report.
 */
#include "models/texture_model.h"

#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_records.h"

namespace lv {

TextureModel::TextureModel(FFI *parent)
    : m_parent(parent)
{}

void TextureModel::updateCurrentDisplay(int display)
{
    // An existing entry stays, so a GPU type recorded earlier is not reset to false.
    if (!m_controls.contains(display))
        m_controls.insert(display, false);
}

void TextureModel::setTextureType(int display, bool isGpuTexture)
{
    qCDebug(lcSession).noquote() << QStringLiteral("setTextureType: display=%1, isGpuTexture=%2")
                                        .arg(display)
                                        .arg(isGpuTexture ? "true" : "false");
    m_controls.insert(display, isGpuTexture);
    if (!m_parent)
        return;
    const PeerInfo &pi = m_parent->ffiModel->pi();
    // Without multi-UI-session support the current display takes the same type: a report for
    // display 1 while 0 is current sets both entries.
    if (!pi.isSupportMultiUiSession && pi.currentDisplay != display) {
        qCDebug(lcSession).noquote()
            << QStringLiteral("setTextureType: currentDisplay=%1, isGpuTexture=%2")
                   .arg(pi.currentDisplay)
                   .arg(isGpuTexture ? "true" : "false");
        m_controls.insert(pi.currentDisplay, isGpuTexture);
    }
    emit changed();
}

} // namespace lv
