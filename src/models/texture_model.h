#pragma once

// Which kind of render texture each display of the session is drawn into. The textures
// themselves (registration with the core, release order) are added on top of this record.

#include <QMap>
#include <QObject>
#include <QPointer>

namespace lv {

class FFI;

class TextureModel : public QObject
{
    Q_OBJECT
public:
    explicit TextureModel(FFI *parent);

    // The display the session shows first; its control is made ready.
    void updateCurrentDisplay(int display);
    void setTextureType(int display, bool isGpuTexture);

    // display -> the display is drawn into a GPU texture
    const QMap<int, bool> &controls() const { return m_controls; }

signals:
    void changed();

private:
    QPointer<FFI> m_parent;
    QMap<int, bool> m_controls;
};

} // namespace lv
