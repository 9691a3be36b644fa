/*
 * Picks an absolute path for the core library, opens it in the constructor and resolves exported
 * symbols from the handle. A failure to open is kept as text instead of thrown, and lookups then
 * return null. The handle is never passed to dlclose(), so resolved pointers outlive the
 * CoreLibrary object.
 */
#include "bridge/core_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace lv::bridge {

QString CoreLibrary::defaultPath()
{
    const QString overridden = qEnvironmentVariable("LUMIVANE_CORE_LIBRARY");
    // A variable that is set but empty counts as unset.
    if (!overridden.isEmpty())
        return QFileInfo(overridden).absoluteFilePath();
    static const QString applicationDirectory = QCoreApplication::applicationDirPath();
    return defaultPathIn(applicationDirectory);
}

QString CoreLibrary::defaultPathIn(const QString &applicationDirectory)
{
    // An empty directory would make the path relative to the working folder.
    if (applicationDirectory.isEmpty() || QDir::isRelativePath(applicationDirectory))
        return {};
    return QDir(applicationDirectory).absoluteFilePath(QStringLiteral("liblumivane.so"));
}

CoreLibrary::CoreLibrary(const QString &path)
    : m_path(path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath())
{
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("the program's own folder cannot be read, so the core library "
                                 "cannot be found there");
        return;
    }
    // A path with a slash is opened as it stands; the dynamic loader's search path is never used.
    m_handle = dlopen(QFile::encodeName(m_path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        // dlerror() clears its message as it returns it, so it is called once and the result kept.
        const char *err = dlerror();
        m_error = err ? QString::fromLocal8Bit(err) : QStringLiteral("cannot open %1").arg(m_path);
    }
}

void *CoreLibrary::lookup(const char *name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

LookupFn CoreLibrary::lookupFunction() const
{
    // The lambda copies the handle rather than this, so it keeps working after this object is
    // gone.
    void *handle = m_handle;
    return [handle](const char *name) -> void * {
        return handle ? dlsym(handle, name) : nullptr;
    };
}

} // namespace lv::bridge
