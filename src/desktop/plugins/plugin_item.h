#pragma once

// The controls of the plug-ins' UI descriptions at one location: a column per plug-in, one
// control per described item, rebuilt from the models whenever they change. In menu form (inside
// a popup menu of the session toolbar) the items are menu entries; in plain form a push button
// and a checkbox row.

#include "desktop/menus/popup_menu.h"

#include <QPointer>
#include <QWidget>

namespace lv {

class FFI;
class LocationModel;
class PluginModel;
class WindowContext;

// One plug-in's controls at one location. menuScope: the menu holding them (menu form), or
// nullptr (plain form). Without a session a menu-form item makes no control.
class PluginItem : public QWidget
{
    Q_OBJECT
public:
    PluginItem(WindowContext &context, QString pluginId, QString peerId, FFI *ffi, QString location,
               PluginModel &model, PopupMenuScope *menuScope, QWidget *parent = nullptr);

    const QString &pluginId() const { return m_pluginId; }

private:
    void rebuild();
    QWidget *buildItem(int index);
    void send(const QString &key, std::optional<bool> state);

    WindowContext &m_context;
    QString m_pluginId;
    QString m_peerId;
    QPointer<FFI> m_ffi;
    QString m_location;
    QPointer<PluginModel> m_model;
    PopupMenuScope *m_menuScope;
    QWidget *m_content = nullptr;
};

// The controls of every plug-in that described items for a location, in the order the plug-ins
// first did; rebuilt when a plug-in joins.
class LocationItem : public QWidget
{
    Q_OBJECT
public:
    LocationItem(WindowContext &context, QString peerId, FFI *ffi, QString location,
                 LocationModel &model, PopupMenuScope *menuScope, QWidget *parent = nullptr);

protected:
    // Opaque, so that the menu entry holding it does not show its hover across every control.
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    WindowContext &m_context;
    QString m_peerId;
    QPointer<FFI> m_ffi;
    QString m_location;
    QPointer<LocationModel> m_model;
    PopupMenuScope *m_menuScope;
    QWidget *m_content = nullptr;
};

// The display menu's plug-in entries for the session of the peer: nothing until a plug-in has
// described items for the display menu's location.
QList<PopupMenuItem> pluginDisplayMenuItems(WindowContext &context, const QString &peerId,
                                            FFI *ffi);

} // namespace lv
