#pragma once

#include "bridge/lumivane_wire.h"

#include <QString>

namespace lv::bridge {

// The opened core library. It is opened by absolute path only (never searched for by bare name)
// and stays loaded for the life of the process: every window shares it and its threads.
class CoreLibrary
{
public:
    // The path the program loads: "liblumivane.so" in the executable's directory, unless the
    // environment variable LUMIVANE_CORE_LIBRARY names another file (made absolute). The
    // executable's directory is read once, the first time: a program replaced on disk while it
    // runs (an update) no longer has a readable one, and the working folder must never stand in.
    static QString defaultPath();
    // The default path for an executable's directory; empty when that directory is unknown.
    static QString defaultPathIn(const QString &applicationDirectory);

    // Opens the library; on failure isOpen() is false and errorString() says why. An empty path
    // opens nothing.
    explicit CoreLibrary(const QString &path = defaultPath());

    bool isOpen() const { return m_handle != nullptr; }
    const QString &path() const { return m_path; }
    const QString &errorString() const { return m_error; }

    void *lookup(const char *name) const;
    LookupFn lookupFunction() const;

private:
    QString m_path;
    QString m_error;
    void *m_handle = nullptr;
};

} // namespace lv::bridge
