/*
 * Runs the real program as a child process on a private X server and reads back what it shows and
 * logs. One class owns the server and a single xcb connection for window lists, captures and faked
 * input. A second lays out a temporary home and turns it into the child's environment, and a third
 * starts the program and tells how it ended. The free functions combine them: they poll windows
 * and captures until a condition holds, and find buttons, tabs and menu rows by colour and
 * position. The server has to start first, because the program's environment needs its display
 * name.
 */
#include "support/real_program.h"

#include "desktop/widgets/action_icon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lvtest {

namespace {

// The server starts in well under a second; this only bounds a broken installation.
constexpr int kServerStartMs = 30000;
// The keysym tapKey() looks up to find which key to hold for characters in a key's second column.
constexpr quint32 kShiftL = 0xffe1;

// A child of the test ends with it, even when the test is killed (a time-out): neither the X
// server nor the program outlives the test that started it.
void endWithTheTest(QProcess &process)
{
    // The modifier runs in the child between fork and exec, so it has to be set before start().
    // Linux ties this signal to the thread that forked, not to the whole process: the child should
    // be started from a thread that lives as long as the test.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// xcb hands out replies as malloc'ed memory that the caller frees, hence free() as the deleter.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A null pointer is a normal value here: the callers pass no error pointer, so a failed request
// shows up only as an empty Reply, which they test before reading.
template <typename T> Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}

QString propertyText(xcb_connection_t *c, quint32 window, quint32 property, quint32 type)
{
    // The limit is counted in 32-bit units, so 1024 reads up to 4096 bytes and a longer text is
    // cut there. A property that does not exist comes back with format 0 and so ends as an empty
    // string at the check below.
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!r || r->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r.get())),
                             xcb_get_property_value_length(r.get()));
}

} // namespace

// ---- VirtualX ----

VirtualX::VirtualX() = default;

VirtualX::~VirtualX()
{
    // The connection is closed while the server still runs, and the shared memory is let go after
    // it. The segment was marked for removal when it was made, so detaching is all that is left to
    // do on this side.
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_shared)
        shmdt(m_shared);
    if (m_server.state() != QProcess::NotRunning) {
        // The server is asked to end first, so that it can tidy up after itself, and is killed
        // only after ten seconds. The second wait collects a killed process; after a normal end it
        // returns at once.
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished(10000);
    }
}

// Returns an empty string on success and otherwise a text for the test's failure message. The
// steps depend on each other: the server names its display, the connection needs that name, and
// the root window and the XTEST check need the connection. Shared memory comes last and is
// optional, so its failure is not reported.
QString VirtualX::start(QSize screen)
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder for the X server");
    // The variable, when set, takes the place of the search in PATH.
    QString program = qEnvironmentVariable("LV_XVFB");
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return QStringLiteral("Xvfb is not installed (scripts/setup installs it)");
    m_screen = screen;
    // -displayfd: the server takes the first free display itself and names it on standard
    // output, so that tests running side by side never race for one.
    m_server.setProgram(program);
    endWithTheTest(m_server);
    // A screen of 1280 by 800 is asked for as "1280x800x24". The depth matters, since capture()
    // rejects any picture that is not 24 bits deep. With -noreset the server keeps its state when
    // its last client leaves, so one program can end and another start on it.
    m_server.setArguments(
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    const QString log = m_dir.filePath(QStringLiteral("xvfb.log"));
    m_server.setStandardErrorFile(log);
    m_server.start(QIODevice::ReadOnly);
    if (!m_server.waitForStarted(kServerStartMs))
        return QStringLiteral("Xvfb did not start: ") + m_server.errorString();
    const QDeadlineTimer deadline(kServerStartMs);
    // Waits for a whole line, not just for some bytes, and gives up at the deadline or when the
    // server has died. The wait is at least 1 ms, because the remaining time may have reached 0
    // since the loop's check.
    while (!m_server.canReadLine() && !deadline.hasExpired() &&
           m_server.state() == QProcess::Running)
        m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QByteArray number = m_server.readLine().trimmed();
    // Covers both a time-out and a server that ended early; the server's own error log, put into
    // the message, tells which.
    if (number.isEmpty()) {
        QFile errors(log);
        errors.open(QIODevice::ReadOnly);
        return QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(errors.readAll());
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);

    int screenNumber = 0;
    m_connection = xcb_connect(m_display.toLocal8Bit().constData(), &screenNumber);
    // xcb_connect() gives back a connection object even when it fails, so the failure has to be
    // asked for. The member stays set, and the destructor releases it.
    if (xcb_connection_has_error(m_connection))
        return QStringLiteral("cannot connect to the X server on ") + m_display;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // rem counts the screens from the current one to the end. It reaches 0 when the iterator has
    // run past the last screen, which is what the check after the loop looks for.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return QStringLiteral("the X server has no screen");
    m_root = it.data->root;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
    if (!xtest || !xtest->present)
        return QStringLiteral("the X server lacks the XTEST extension");
    shareCaptures();
    return {};
}

// Sets up memory that the server can write pictures into. Each early return leaves m_shared null,
// and capture() then takes the picture through the socket instead.
void VirtualX::shareCaptures()
{
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
    if (!shm || !shm->present)
        return;
    // Four bytes a pixel: 1280 by 800 needs 4,096,000 bytes. capture() expects a reply of exactly
    // this size.
    const size_t size = size_t(m_screen.width()) * size_t(m_screen.height()) * 4;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void *memory = shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(m_connection);
    // The checked request brings a refusal back here instead of leaving it in the event queue; a
    // null result means success, hence the negation. Waiting for the answer also makes sure the
    // server has attached before the segment is marked for removal. The last argument, 0, lets the
    // server write to the memory.
    const bool attached =
        memory != reinterpret_cast<void *>(-1) &&
        !reply(xcb_request_check(m_connection,
                                 xcb_shm_attach_checked(m_connection, segment, quint32(id), 0)));
    // Marked for removal at once: it goes when the server and this test have both let it go,
    // however the test ends.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
        if (memory != reinterpret_cast<void *>(-1))
            shmdt(memory);
        return;
    }
    m_shared = memory;
    m_segment = segment;
}

quint32 VirtualX::atom(const char *name) const
{
    // The 0 after the connection makes the server create a name it does not know yet, so a missing
    // atom is not an error. Each call is a round trip to the server.
    auto r = reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(strlen(name)), name), nullptr));
    return r ? r->atom : quint32(XCB_ATOM_NONE);
}

QList<VirtualX::Window> VirtualX::windows() const
{
    return topLevelWindows(true);
}

// Counts hidden windows and tooltips too, unlike windowsOf(), so a test can tell a window that is
// merely unmapped from one that is gone.
QList<VirtualX::Window> VirtualX::allWindowsOf(qint64 pid) const
{
    QList<Window> out;
    for (const Window &w : topLevelWindows(false)) {
        if (w.pid == pid)
            out << w;
    }
    return out;
}

// Looks at the direct children of the root window, which X lists from the bottom of the stack to
// the top; the result keeps that order. The queries for one window are separate round trips, and
// it may vanish between them, so a missing reply skips the window instead of ending the walk.
QList<VirtualX::Window> VirtualX::topLevelWindows(bool shownOnly) const
{
    QList<Window> out;
    if (!m_connection)
        return out;
    const quint32 pidAtom = atom("_NET_WM_PID");
    const quint32 nameAtom = atom("_NET_WM_NAME");
    const quint32 utf8 = atom("UTF8_STRING");
    const quint32 typeAtom = atom("_NET_WM_WINDOW_TYPE");
    const quint32 tooltipAtom = atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    auto tree =
        reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return out;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t id = children[i];
        auto attributes = reply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, id), nullptr));
        if (!attributes || (shownOnly && attributes->map_state != XCB_MAP_STATE_VIEWABLE))
            continue;
        auto geometry = reply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), nullptr));
        // Translates the window's own corner (0, 0) to root coordinates. This gives the place of
        // its content on the screen, without the border, in the same coordinates that captures and
        // clicks use.
        auto place = reply(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr));
        if (!geometry || !place)
            continue;
        Window w;
        w.id = id;
        w.geometry = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        w.title = propertyText(m_connection, id, nameAtom, utf8);
        // The older title property serves windows that set no UTF-8 title.
        if (w.title.isEmpty())
            w.title = propertyText(m_connection, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        auto pid = reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, id, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        // Accepts exactly one 32-bit value. A window without the property keeps the pid a new
        // Window starts with.
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
            w.pid = *static_cast<const quint32 *>(xcb_get_property_value(pid.get()));
        auto type = reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, id, typeAtom, XCB_ATOM_ATOM, 0, 8),
            nullptr));
        if (type && type->format == 32) {
            const auto *types = static_cast<const xcb_atom_t *>(xcb_get_property_value(type.get()));
            // The length is in bytes and an atom takes four, so 8 bytes are two types. A window
            // may list several types in order of preference, and being a tooltip in any of those
            // read is enough.
            const int typeCount = xcb_get_property_value_length(type.get()) / 4;
            w.tooltip = std::find(types, types + typeCount, tooltipAtom) != types + typeCount;
        }
        out << w;
    }
    return out;
}

QList<VirtualX::Window> VirtualX::windowsOf(qint64 pid) const
{
    QList<Window> out;
    for (const Window &w : windows()) {
        // Tooltips are left out, so hovering does not change the number of windows a test counts.
        if (w.pid == pid && !w.tooltip)
            out << w;
    }
    return out;
}

quint32 VirtualX::focusWindow() const
{
    auto r =
        reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // 0 stands for a missing reply as well as for no focus. X can also answer 1, which means the
    // focus follows the pointer and is not a window's id.
    return r ? r->focus : 0;
}

void VirtualX::saveShot(const QString &name) const
{
    // Does nothing unless the folder is named, so callers need no check of their own. The picture
    // is taken anew here and is not one a caller may already hold.
    const QString dir = qEnvironmentVariable("LV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    capture().save(QDir(dir).filePath(name));
}

QImage VirtualX::capture() const
{
    if (!m_connection)
        return {};
    // Tests poll the screen in tight loops, and a capture carries the whole screen through a
    // socket: captures are paced to one every 25 ms, quicker than anything a test waits for
    // changes, so that the polling does not take the processors the program needs.
    constexpr qint64 kCapturePace = 25;
    // With 10 ms gone since the last capture this sleeps 15. The timer restarts after the sleep,
    // so the pace runs from the start of one capture to the start of the next.
    if (m_sinceCapture.isValid() && m_sinceCapture.elapsed() < kCapturePace)
        QThread::msleep(quint64(kCapturePace - m_sinceCapture.elapsed()));
    m_sinceCapture.start();
    const int w = m_screen.width(), h = m_screen.height();
    if (m_shared) {
        // Through memory shared with the server: nothing of the picture crosses the socket.
        auto r = reply(xcb_shm_get_image_reply(
            m_connection,
            xcb_shm_get_image(m_connection, m_root, 0, 0, quint16(w), quint16(h), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
            nullptr));
        // The size is checked before the copy below, which trusts it: a row of 32-bit pixels has
        // no padding in a QImage, so the picture holds exactly width times height times 4 bytes.
        if (!r || r->depth != 24 || r->size != quint32(w) * quint32(h) * 4)
            return {};
        // The last capture's pixels are written over when no caller holds that picture any
        // more; one still held keeps its pixels and the capture gets a new picture.
        if (m_frame.size() != QSize(w, h) || !m_frame.isDetached())
            m_frame = QImage(w, h, QImage::Format_RGB32);
        std::memcpy(m_frame.bits(), m_shared, size_t(r->size));
        // The returned picture shares its pixels with m_frame. That shared reference is what
        // isDetached() notices on the next capture.
        return m_frame;
    }
    auto r = reply(xcb_get_image_reply(m_connection,
                                       xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                     m_root, 0, 0, quint16(w), quint16(h), ~0u),
                                       nullptr));
    // A 24-bit screen comes as 32 bits a pixel, blue first: RGB32 on this machine's order.
    if (!r || r->depth != 24 || xcb_get_image_data_length(r.get()) != w * h * 4)
        return {};
    // The inner image only wraps the reply's memory, which is freed on return, so the pixels have
    // to be copied.
    return QImage(xcb_get_image_data(r.get()), w, h, QImage::Format_RGB32).copy();
}

// Puts up a plain white window that belongs to the test's own connection. It carries no process id
// or title property, and it stays until it is destroyed or the connection closes. The server has
// handled the mapping when this returns.
quint32 VirtualX::showOwnWindow(const QRect &geometry)
{
    const xcb_window_t id = xcb_generate_id(m_connection);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const quint32 values[] = {screen->white_pixel};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, m_root, qint16(geometry.x()),
                      qint16(geometry.y()), quint16(geometry.width()), quint16(geometry.height()),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(m_connection, id);
    sync();
    return id;
}

void VirtualX::sync() const
{
    // A round trip: every request sent before it has been handled once the answer is here.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void VirtualX::movePointer(QPoint at)
{
    // The 0 after the event type makes the position absolute, and naming the root window makes it
    // a place on the screen.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
                        qint16(at.x()), qint16(at.y()), 0);
    sync();
}

void VirtualX::waitUntilStill(QPoint at) const
{
    // A box of 48 by 32 around the point, cut at the screen's edges: for (10, 10) it would start
    // at (-14, -6), and 34 by 26 pixels remain. Looking only nearby keeps changes elsewhere, such
    // as a running animation, from holding up the click.
    const QRect around = QRect(at - QPoint(24, 16), QSize(48, 32)) & QRect(QPoint(), m_screen);
    QImage before = capture().copy(around);
    // Two equal captures in a row end the wait. After 1.5 seconds it ends without a word, so a
    // spot that keeps changing delays a click but does not prevent it.
    const QDeadlineTimer deadline(1500);
    while (!deadline.hasExpired()) {
        QImage now = capture().copy(around);
        if (now == before)
            return;
        before = std::move(now);
    }
}

void VirtualX::clicks(QPoint at, int button, int count)
{
    movePointer(at);
    // After the move: hovering may itself start what has to settle. A double click waits only
    // once: its first click's own change (a row selected) would hold the second too long.
    waitUntilStill(at);
    // The presses and releases are only queued here and sent together by the sync() after the
    // loop. This keeps the two clicks of a double click close in time.
    for (int i = 0; i < count; ++i) {
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, quint8(button), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, quint8(button), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    }
    sync();
}

void VirtualX::click(QPoint at, int button)
{
    clicks(at, button, 1);
}

void VirtualX::doubleClick(QPoint at, int button)
{
    clicks(at, button, 2);
}

void VirtualX::drag(QPoint from, QPoint to, int button)
{
    movePointer(from);
    waitUntilStill(from);
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, quint8(button), XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    // The press is handled before the first step, so that the motion counts as a drag.
    sync();
    // In steps, as a hand moves: the program sees the pointer leave the place it pressed.
    constexpr int kSteps = 4;
    // From (100, 50) to (140, 50) the stops are x = 110, 120, 130 and 140. Multiplying before
    // dividing makes the last stop exactly the target, whatever the distance.
    for (int i = 1; i <= kSteps; ++i)
        movePointer(from + (to - from) * i / kSteps);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, quint8(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
}

// Finds a key that produces the keysym, and whether Shift has to be held for it. The whole
// unshifted column is searched before the shifted one, so a keysym found in both is typed without
// Shift. On a usual layout 'a' is found in the first column and 'A' in the second.
std::optional<VirtualX::Key> VirtualX::keyOf(quint32 keysym) const
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const quint8 first = setup->min_keycode;
    // Both ends are included, hence the + 1: keycodes 8 to 255 are 248 keys.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto map = reply(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, first, quint8(count)), nullptr));
    if (!map)
        return std::nullopt;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perCode = map->keysyms_per_keycode;
    // The first two columns: the key alone, and with Shift.
    for (int column = 0; column < qMin(2, perCode); ++column) {
        for (int i = 0; i < count; ++i) {
            // The table is flat, with perCode entries for each keycode. With 7 entries a key and 8
            // as the lowest code, keycode 38 has i = 30, and its entries begin at index 210.
            if (syms[i * perCode + column] == keysym)
                return Key{quint8(first + i), column == 1};
        }
    }
    return std::nullopt;
}

void VirtualX::fakeKey(quint8 code, bool down)
{
    // Only queues the event; the callers end their sequence with sync().
    xcb_test_fake_input(m_connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

bool VirtualX::tapKey(quint32 keysym)
{
    const auto key = keyOf(keysym);
    const auto shift = keyOf(kShiftL);
    // Everything that can fail is checked before the first key event, so a false result leaves no
    // key held down. A missing Shift key matters only when the keysym needs it.
    if (!key || (key->shift && !shift))
        return false;
    if (key->shift)
        fakeKey(shift->code, true);
    // Shift is pressed before the key and released after it, so both of the key's events happen
    // with Shift held.
    fakeKey(key->code, true);
    fakeKey(key->code, false);
    if (key->shift)
        fakeKey(shift->code, false);
    sync();
    return true;
}

// Presses the keys in the order given and releases them in reverse, as a hand does, so modifiers
// belong first in the list. Whether a keysym needs Shift is not considered here: a chord with
// Shift has to name it as a key of its own.
bool VirtualX::tapChord(const QList<quint32> &keysyms)
{
    QList<quint8> codes;
    // The codes are collected before anything is pressed, so an unknown keysym sends no events at
    // all.
    for (quint32 keysym : keysyms) {
        const auto key = keyOf(keysym);
        if (!key)
            return false;
        codes << key->code;
    }
    for (quint8 code : codes)
        fakeKey(code, true);
    for (auto it = codes.crbegin(); it != codes.crend(); ++it)
        fakeKey(*it, false);
    sync();
    return true;
}

void VirtualX::resizeWindow(quint32 window, QSize size)
{
    // xcb reads the values in the order of the mask's bits, which puts the width before the
    // height.
    const quint32 values[] = {quint32(size.width()), quint32(size.height())};
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    sync();
}

void VirtualX::iconifyWindow(quint32 window)
{
    // What a window manager does on the user's minimise (ICCCM 4.1.4): the window goes from the
    // screen and its WM_STATE says Iconic, with no icon window.
    const quint32 wmState = atom("WM_STATE");
    const quint32 iconic[] = {3, XCB_WINDOW_NONE};
    // The state is written before the window is unmapped, so a program that looks it up on seeing
    // itself unmapped already finds it.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2,
                        iconic);
    xcb_unmap_window(m_connection, window);
    sync();
}

void VirtualX::restoreWindow(quint32 window)
{
    const quint32 wmState = atom("WM_STATE");
    // The counterpart of iconifyWindow(): 1 is the Normal state, again without an icon window, and
    // again written before the window's visibility changes.
    const quint32 normal[] = {1, XCB_WINDOW_NONE};
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2,
                        normal);
    xcb_map_window(m_connection, window);
    sync();
}

void VirtualX::giveFocus(quint32 window)
{
    // X refuses the focus to a window that is not viewable, so the window has to be mapped first.
    // If it later goes from the screen, the focus passes to its parent.
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    sync();
}

// Plays the window manager for minimise requests, but only when called: it handles what has
// arrived since the last call. Requests reach this connection only once the first call has chosen
// the root window's events, so a test calls it once before the program asks for anything.
void VirtualX::honourIconifyRequests()
{
    if (!m_watchingIconify) {
        // The requests go to the root window for whoever redirects its children or watches it
        // (programs differ in the mask they send with).
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        sync();
        m_watchingIconify = true;
    }
    const quint32 changeState = atom("WM_CHANGE_STATE");
    constexpr quint32 kIconicState = 3;
    QList<quint32> iconify;
    // Takes whatever is queued without waiting. Other kinds of events are freed unread, which
    // keeps the queue from growing.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks an event sent by another client, as these requests are, so it is
        // masked off before the type is compared.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message->type == changeState && message->format == 32 &&
                message->data.data32[0] == kIconicState)
                iconify << message->window;
        }
        free(event);
    }
    // Done after the queue has been emptied, because each call makes round trips and its unmapping
    // raises new events on the watched root window; those wait for the next call.
    for (const quint32 window : iconify)
        iconifyWindow(window);
}

// Asks a window to close as a window manager would. True means that the window accepts such
// requests and the message was sent, not that it has closed; a caller has to wait for that itself.
bool VirtualX::closeWindow(quint32 window)
{
    const quint32 protocols = atom("WM_PROTOCOLS");
    const quint32 deleteWindow = atom("WM_DELETE_WINDOW");
    auto offered = reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 32),
        nullptr));
    if (!offered || offered->format != 32)
        return false;
    const auto *atoms = static_cast<const quint32 *>(xcb_get_property_value(offered.get()));
    const int count = xcb_get_property_value_length(offered.get()) / 4;
    // A window that does not list this protocol has not agreed to the message, so none is sent.
    if (std::find(atoms, atoms + count, deleteWindow) == atoms + count)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    // The first value names the protocol and the second is the time stamp, as ICCCM lays out this
    // message.
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // No event mask: the X server hands the event to the client that made the window, which is
    // how a window manager's message reaches it.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    sync();
    return true;
}

// Checks the whole text before typing, so it is entered completely or not at all. A line break or
// tab lies below 0x20 and makes it return false; such keys go through tapKey() with their own
// keysyms.
bool VirtualX::typeText(const QString &text)
{
    for (QChar c : text) {
        // Latin-1 characters have keysyms equal to their code.
        if (c.unicode() < 0x20 || c.unicode() > 0xff || !keyOf(c.unicode()))
            return false;
    }
    for (QChar c : text)
        tapKey(c.unicode());
    return true;
}

// ---- ProgramHome ----

ProgramHome::ProgramHome()
{
    if (!m_dir.isValid())
        return;
    // The mode set after this loop is the one the XDG rules demand of a runtime folder. The FIFO
    // is made here as well, since control() opens it without creating it.
    for (const char *name : {"data", "runtime", "config", "cache", "xdg-data", "output"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(name));
    ::chmod(QFile::encodeName(runtimeDirectory()).constData(), 0700);
    ::mkfifo(QFile::encodeName(controlFile()).constData(), 0600);
}

// Sends one JSON command as a single line and returns true only when the whole line was written.
// That says nothing about the command having been carried out.
bool ProgramHome::control(const QJsonObject &command, int timeoutMs) const
{
    // The compact form holds no line breaks, so the added newline is the only one and marks the
    // command's end.
    const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
    // The core holds its end open from its start to its end: a write once it has gone fails
    // (EPIPE, with SIGPIPE ignored rather than ending the test) and is tried again until the wait
    // ends.
    static const bool pipeSignalIgnored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    Q_UNUSED(pipeSignalIgnored);
    // The core opens its end once the program has started it; until then there is no reader
    // (ENXIO), and any other failure ends the wait.
    int fd = -1;
    // The wait ends on success and on a hopeless failure alike. These two flags keep them apart,
    // which is why the result tests written and not just that the wait ended.
    bool written = false;
    bool failed = false;
    const auto trySend = [&] {
        // Without O_NONBLOCK, opening a FIFO for writing would block until a reader comes, and the
        // time-out could not apply.
        fd =
            ::open(QFile::encodeName(controlFile()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            failed = errno != ENXIO;
            return failed;
        }
        // The line is far below the size the FIFO writes whole.
        const ssize_t n = ::write(fd, line.constData(), size_t(line.size()));
        // Saved before the close, which may set errno itself.
        const int error = errno;
        ::close(fd);
        written = n == line.size();
        failed = !written && error != EPIPE;
        return written || failed;
    };
    // The first try is made directly, so a core that is already listening costs no turn of the
    // event loop. The later ones run from qWaitFor(), which keeps the test's events going in
    // between.
    const bool settled = trySend() || QTest::qWaitFor(trySend, timeoutMs);
    return settled && written;
}

QString ProgramHome::linkSocket() const
{
    return QDir(runtimeDirectory()).filePath(QStringLiteral("lumivane/links"));
}

bool ProgramHome::setScenario(const QByteArray &json)
{
    // The same path that environment() hands to the program, whether or not the file has been
    // written.
    QFile file(path(QStringLiteral("scenario.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(json) == json.size();
}

// Replaces the whole options file, so options set by an earlier call and not repeated are lost.
bool ProgramHome::setLocalOptions(const QJsonObject &local)
{
    if (!QDir().mkpath(path(QStringLiteral("data"))))
        return false;
    QFile options(path(QStringLiteral("data/options.json")));
    return options.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           options.write(
               QJsonDocument(QJsonObject{{QLatin1String("local_options"), local}}).toJson()) > 0;
}

// Starts from the test's own environment, so settings such as PATH and library folders carry over.
// The unwanted variables are then removed and the test's own put in. The paths all lie in this
// home, so two homes do not share settings.
QProcessEnvironment ProgramHome::environment(const QString &display) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only this test's X server, and nothing of the session the tests may run in.
    for (const char *name :
         {"WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
          "LUMIVANE_CORE_LIBRARY", "LV_SCREENSHOT_DIR", "QT_SCALE_FACTOR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LUMIVANE_DATA_DIR"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("xdg-data")));
    env.insert(QStringLiteral("LUMIVANE_SIM_SCENARIO"), path(QStringLiteral("scenario.json")));
    env.insert(QStringLiteral("LUMIVANE_SIM_INPUT_LOG"), inputFile());
    env.insert(QStringLiteral("LUMIVANE_SIM_CONTROL"), controlFile());
    // The brand host is the test's: a loopback port where nothing listens unless a test serves
    // one, so the program's update check never leaves the machine.
    env.insert(QStringLiteral("LUMIVANE_TEST_BRAND_HOST"), QStringLiteral("localhost:1"));
    // Added last, so a test can override anything set above and bring back a variable that was
    // removed.
    for (auto it = m_extraEnvironment.cbegin(); it != m_extraEnvironment.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

QList<QJsonObject> ProgramHome::inputLog() const
{
    QList<QJsonObject> lines;
    QFile file(inputFile());
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // For "a\nb\nc" the pieces are a, b and c, and the loop reads a and b. For "a\nb\n" the third
    // piece is empty, and the result is the same.
    const QList<QByteArray> texts = file.readAll().split('\n');
    // The last piece is empty, or a line still being written: it is read next time.
    for (qsizetype i = 0; i + 1 < texts.size(); ++i) {
        const QJsonDocument doc = QJsonDocument::fromJson(texts[i]);
        // A line that is not a JSON object keeps its place as an entry with its raw text, so it
        // shows up in a test's failure instead of vanishing. Lookups of "kind" on it find nothing.
        lines << (doc.isObject()
                      ? doc.object()
                      : QJsonObject{{QStringLiteral("unparsable"), QString::fromUtf8(texts[i])}});
    }
    return lines;
}

// ---- ProgramRun ----

QString ProgramRun::executable()
{
    const QString given = qEnvironmentVariable("LV_PROGRAM");
    if (!given.isEmpty())
        return given;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lumivane"));
}

// Prepares the process without starting it. The environment is copied from the home at this point,
// so extra variables have to be set on the home before the run is made.
ProgramRun::ProgramRun(const ProgramHome &home, const QString &display, const QString &name)
    : m_output(home.path(QStringLiteral("output/%1.log").arg(name)))
{
    endWithTheTest(m_process);
    m_process.setProcessEnvironment(home.environment(display));
    m_process.setWorkingDirectory(home.path(QStringLiteral("data")));
    m_process.setStandardOutputFile(m_output);
    m_process.setStandardErrorFile(m_output, QIODevice::Append);
    // The time is taken when Qt notices the end, in the event loop or in a wait, so it can be
    // later than the end itself.
    QObject::connect(&m_process, &QProcess::finished, &m_process,
                     [this] { m_endedAtMs = m_sinceStart.elapsed(); });
}

ProgramRun::~ProgramRun()
{
    // A test that failed half-way leaves it running: it goes with the test.
    if (m_process.state() != QProcess::NotRunning) {
        // A plain kill, as nothing more is expected of the program. The wait collects it before
        // the QProcess member is destroyed and before its output is read below.
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // What it said is the first thing to read when the test failed.
    if (QTest::currentTestFailed())
        std::fprintf(stderr, "---- The end of the output of %s (%s):\n%s\n----\n",
                     qPrintable(QFileInfo(m_output).baseName()), qPrintable(ending()),
                     qPrintable(outputTail()));
}

QString ProgramRun::start(const QStringList &arguments)
{
    // The clock starts before the launch, so the times measured from it include the start of the
    // process.
    m_sinceStart.start();
    m_process.start(executable(), arguments);
    if (!m_process.waitForStarted(30000))
        return QStringLiteral("%1 did not start: %2").arg(executable(), m_process.errorString());
    // Kept in a member because QProcess reports 0 once the process has ended, and the window
    // searches still need the number.
    m_pid = m_process.processId();
    return {};
}

bool ProgramRun::waitForExit(int timeoutMs)
{
    // The state is tested first because waitForFinished() returns false for a process that has
    // already ended.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

QString ProgramRun::ending() const
{
    if (m_process.state() != QProcess::NotRunning)
        return QStringLiteral("running");
    // The exit code means something only after a normal end, so a crash is told apart first.
    // closeWindowsUntilExit() compares this function's text with "exit code 0", so the wording has
    // to stay in step with it.
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("crashed");
    return QStringLiteral("exit code %1").arg(m_process.exitCode());
}

QString ProgramRun::outputTail(int lines) const
{
    QFile file(m_output);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A final line break leaves an empty last piece, which counts as a line: for "a\nb\n" and two
    // lines the result is "b\n".
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    return all.mid(qMax<qsizetype>(0, all.size() - lines)).join(QLatin1Char('\n'));
}

QStringList ProgramRun::leakReports() const
{
    // An empty list means that no leak was reported, which is also the case when the file cannot
    // be opened or the program was built without a leak checker.
    QFile file(m_output);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList leaks;
    // Each leak is a paragraph of its own: "Direct leak of N byte(s)..." and its stack.
    for (const QString &paragraph :
         QString::fromUtf8(file.readAll()).split(QStringLiteral("\n\n"))) {
        const QString text = paragraph.trimmed();
        if (text.startsWith(QLatin1String("Direct leak")) ||
            text.startsWith(QLatin1String("Indirect leak")))
            leaks << text;
    }
    return leaks;
}

double darkShare(const QImage &shot, const QRect &area)
{
    // The share is taken of the part inside the picture, so an area hanging over the edge is
    // judged by what can be seen of it. With 25 dark pixels in a visible 10 by 10 area the result
    // is 0.25.
    const QRect within = area.intersected(shot.rect());
    if (within.isEmpty())
        return 0;
    int dark = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            dark += qGray(shot.pixel(x, y)) < 64 ? 1 : 0;
    return double(dark) / (within.width() * within.height());
}

// ---- Reading windows and the input file ----

VirtualX::Window waitForFirstWindow(const VirtualX &x, const ProgramRun &program, int timeoutMs)
{
    VirtualX::Window window;
    const bool shown = QTest::qWaitFor(
        [&] {
            const QList<VirtualX::Window> windows = x.windowsOf(program.pid());
            // Exactly one window counts. With none or several the result is reset, so a window
            // seen in an earlier round is not returned after it has gone.
            window = windows.size() == 1 ? windows.first() : VirtualX::Window();
            // A mapped window may not be painted yet, so its area also has to show more than one
            // colour.
            return window.id != 0 && showsContent(x.capture(), window.geometry);
        },
        timeoutMs);
    // After a time-out the id is 0, which is how callers recognise the failure.
    return shown ? window : VirtualX::Window();
}

VirtualX::Window windowShowingPeer(const VirtualX &x, const ProgramRun &program,
                                   const QString &peer)
{
    for (const VirtualX::Window &w : x.windowsOf(program.pid())) {
        // The character after the name is part of the test, so that peer "123" does not match a
        // title beginning "1234@".
        if (w.title.startsWith(peer + QLatin1Char('@')) ||
            w.title.startsWith(peer + QLatin1String(" - ")))
            return w;
    }
    return {};
}

QString describeWindows(const QList<VirtualX::Window> &windows)
{
    QStringList out;
    // Written as X writes geometry: 'Title' 800x600+10+20 is 800 by 600 with its corner at (10,
    // 20).
    for (const VirtualX::Window &w : windows)
        out << QStringLiteral("'%1' %2x%3+%4+%5")
                   .arg(w.title)
                   .arg(w.geometry.width())
                   .arg(w.geometry.height())
                   .arg(w.geometry.x())
                   .arg(w.geometry.y());
    return out.isEmpty() ? QStringLiteral("no windows") : out.join(QStringLiteral(", "));
}

QString openedSession(const QList<QJsonObject> &log, const QString &peer)
{
    // The log is in the order of writing, so a peer opened twice gives its first session. An empty
    // result means that none has been opened so far, which lets a test poll with it.
    for (const QJsonObject &entry : log) {
        if (entry.value(QLatin1String("kind")).toString() == QLatin1String("session_open") &&
            entry.value(QLatin1String("peer")).toString() == peer)
            return entry.value(QLatin1String("session")).toString();
    }
    return {};
}

QStringList openedSessions(const QList<QJsonObject> &log)
{
    // Sessions that have closed since are still listed; closedSession() tells those apart.
    QStringList sessions;
    for (const QJsonObject &entry : log) {
        if (entry.value(QLatin1String("kind")).toString() == QLatin1String("session_open"))
            sessions << entry.value(QLatin1String("session")).toString();
    }
    return sessions;
}

bool closedSession(const QList<QJsonObject> &log, const QString &session)
{
    for (const QJsonObject &entry : log) {
        if (entry.value(QLatin1String("kind")).toString() == QLatin1String("session_close") &&
            entry.value(QLatin1String("session")).toString() == session)
            return true;
    }
    return false;
}

// ---- Reading captures ----

namespace {

bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    // The limit applies to each channel on its own and is included: with a tolerance of 4, a red
    // of 100 matches 96 to 104.
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

} // namespace

QImage waitForCapture(const VirtualX &x, const std::function<bool(const QImage &shot)> &shows,
                      int timeoutMs)
{
    QImage found;
    const bool shown = QTest::qWaitFor(
        [&] {
            QImage shot = x.capture();
            // A failed capture is treated as not showing it yet, so the test's function never gets
            // a null picture.
            if (shot.isNull() || !shows(shot))
                return false;
            found = std::move(shot);
            return true;
        },
        timeoutMs);
    if (!shown) {
        // The last capture of a wait that failed is what the one reading the failure needs.
        static int failures = 0;
        // The counter runs over the whole test program, so several failures in one test function
        // write separate files. Without a screenshot folder saveShot() writes nothing.
        x.saveShot(QStringLiteral("failed_%1_%2.png")
                       .arg(QString::fromLatin1(QTest::currentTestFunction()))
                       .arg(++failures));
    }
    return shown ? found : QImage();
}

// True as soon as one pixel differs from the area's top left corner. An area that is one flat
// colour, or lies outside the picture, shows no content.
bool showsContent(const QImage &shot, const QRect &area)
{
    const QRect r = area & shot.rect();
    if (r.isEmpty())
        return false;
    const QRgb first = shot.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Reading a row as QRgb needs a format of 32 bits a pixel, which capture() delivers. It is
        // much quicker than pixel() over a whole window, which matters in a polling loop.
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            if (line[x] != first)
                return true;
        }
    }
    return false;
}

QRect toolbarAccentButtons(const VirtualX &x, const QRect &window)
{
    return toolbarAccentButtons(x.capture(), window);
}

QRect toolbarAccentButtons(const QImage &shot, const QRect &window)
{
    // Starts below the tab bar, whose selected tab has a line in the same accent colour. The
    // result is one rectangle around all accent pixels in the band, not one for each button.
    const QRect band(window.left(), window.top() + kSessionTabBar, window.width(),
                     kSessionToolbarBand);
    return areaOfColour(shot, band, kAccentColour, 4);
}

bool toolbarRowIsWhole(const QImage &shot, const QRect &buttons)
{
    if (buttons.isEmpty())
        return false;
    // Each place is 36 across, its 32-wide button filled with the accent around its icon.
    for (int centre = buttons.left() + 16; centre < buttons.right(); centre += kSessionRowButton) {
        // The inner part of one button: with buttons from left = 100 and 32 high, the first centre
        // is 116 and the place is x = 104 to 127, 28 high.
        const QRect place(centre - 12, buttons.top() + 2, 24, buttons.height() - 4);
        // For a place of 24 by 28 that is 168 accent pixels. A quarter leaves room for the icon
        // drawn on the button, while a place not yet painted falls short.
        if (pixelsOfColour(shot, place, kAccentColour, 4) < place.width() * place.height() / 4)
            return false;
    }
    return true;
}

// Waits in two stages with a limit each: for a window that shows the peer, then for buttons that
// satisfy the caller's condition. An empty string means success, and any other result is the text
// for the failure. After the second stage frame and buttons hold what was read last, even on
// failure; when no window came they are untouched.
QString
waitForSessionToolbar(const VirtualX &x, const ProgramRun &program, const QString &peer,
                      int startWaitMs, int waitMs,
                      const std::function<bool(const QRect &frame, const QRect &buttons)> &ready,
                      QRect &frame, QRect &buttons)
{
    VirtualX::Window window;
    if (!QTest::qWaitFor([&] { return (window = windowShowingPeer(x, program, peer)).id != 0; },
                         startWaitMs))
        return describeWindows(x.windowsOf(program.pid()));
    frame = window.geometry;
    if (!QTest::qWaitFor(
            [&] {
                // The window may still move or grow while it lays itself out, so its place is read
                // again in each round. If it is missing for a moment, the last known place is
                // used.
                if (const VirtualX::Window now = windowShowingPeer(x, program, peer); now.id != 0)
                    frame = now.geometry;
                buttons = toolbarAccentButtons(x, frame);
                return ready(frame, buttons);
            },
            waitMs)) {
        x.saveShot(QStringLiteral("no_toolbar_%1.png").arg(peer));
        return QStringLiteral("no toolbar at the top of the session (windows: %1; accent found "
                              "at %2x%3+%4+%5)")
            .arg(describeWindows(x.windowsOf(program.pid())))
            .arg(buttons.width())
            .arg(buttons.height())
            .arg(buttons.x())
            .arg(buttons.y());
    }
    return {};
}

bool showsToolbarRow(const QRect &, const QRect &buttons)
{
    // Three places of 36 pixels make 108. The height stays a little under the full 32 of a button,
    // so a few pixels that do not match the colour do no harm.
    return buttons.width() >= 3 * kSessionRowButton && buttons.height() >= 28;
}

bool showsWholeToolbarRow(const QRect &window, const QRect &buttons)
{
    // Five buttons 32 wide in places of 36 span 4 * 36 + 32 = 176 pixels. The limit is 5 * 36 - 8
    // = 172, which leaves 4 to spare.
    return showsToolbarRow(window, buttons) && buttons.width() >= 5 * kSessionRowButton - 8;
}

// Gives the smallest rectangle around all pixels that differ, empty when there are none. The area
// is not cut to the pictures, so both have to cover it.
QRect changedArea(const QImage &before, const QImage &after, const QRect &within)
{
    QRect out;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                out |= QRect(x, y, 1, 1);
    return out;
}

QList<QPair<int, int>> textRows(const QImage &shot, const QRect &menu)
{
    // Finds the lines of text in a menu as pairs of first and last pixel row. Rows with dark
    // pixels are joined into lines, and lines less than 7 rows high are dropped at the end: 10 to
    // 15 goes, 10 to 16 stays.
    QList<QPair<int, int>> rows;
    int start = -1;
    // Far enough before row 0 that the first row with ink always opens a new line.
    int last = -10;
    for (int y = menu.top(); y <= menu.bottom(); ++y) {
        bool ink = false;
        // Only the left half is searched, from 8 pixels in, which leaves out the menu's edge and
        // whatever stands at its right.
        for (int x = menu.left() + 8; x < menu.center().x() && !ink; ++x) {
            const QColor c = shot.pixelColor(x, y);
            ink = c.red() < 110 && c.green() < 110 && c.blue() < 110;
        }
        if (!ink)
            continue;
        // Up to three blank rows stay within a line, such as the gap under the dot of an i: ink in
        // rows 20 and 24 belongs together, while 20 and 25 are two lines.
        if (y - last > 4) {
            if (start >= 0)
                rows << qMakePair(start, last);
            start = y;
        }
        last = y;
    }
    // The loop stores a line only when the next one begins, so the last one is added here.
    if (start >= 0)
        rows << qMakePair(start, last);
    // A line of text is several pixels high; the thin marks around the menu are not.
    rows.removeIf([](const QPair<int, int> &row) { return row.second - row.first < 6; });
    return rows;
}

// Gives the smallest rectangle around all pixels near the colour. Separate patches are merged into
// one, so the area passed in has to keep out other things of that colour.
QRect areaOfColour(const QImage &shot, const QRect &within, const QColor &colour, int tolerance)
{
    const QRect r = within & shot.rect();
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!near(line[x], colour, tolerance))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // right is still -1 when nothing matched, since any real column is 0 or more.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Counts the matching pixels where areaOfColour() only bounds them, so a filled patch can be told
// from a few scattered points.
int pixelsOfColour(const QImage &shot, const QRect &within, const QColor &colour, int tolerance)
{
    const QRect r = within & shot.rect();
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            count += near(line[x], colour, tolerance) ? 1 : 0;
    }
    return count;
}

QPoint closeButtonOf(const QRect &window)
{
    // The button's box sits in the window's top right corner, so its middle is half a box from
    // both edges.
    const int half = lv::ActionIcon::kBoxSize / 2;
    return QPoint(window.right() - half, window.top() + half);
}

QRect selectedTabLine(const QImage &shot, const QRect &window)
{
    // The window's border and the tab bar; the page (a session's toolbar, a pane's buttons in
    // the accent's colour) starts below.
    const QRect bar(window.topLeft(), QSize(window.width(), 1 + 28));
    // The first pass only serves to find the lowest accent row in the bar, which is taken as the
    // line. The second measures that row alone, so accent pixels higher up in the bar cannot make
    // the line look wider than it is.
    const QRect all = areaOfColour(shot, bar, kAccentColour, 4);
    if (all.isEmpty())
        return all;
    return areaOfColour(shot, QRect(bar.left(), all.bottom(), bar.width(), 1), kAccentColour, 4);
}

QRect settledTabLine(const VirtualX &x, VirtualX::Window &window, int timeoutMs,
                     const std::function<bool(const QRect &line, const QRect &window)> &wanted)
{
    // Settled: the same line and window over several captures in a row (the captures are paced,
    // so that is a few tenths of a second of the window's own layout passes).
    constexpr int kAlikeReads = 8;
    QRect last;
    QRect lastWindow;
    int alike = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            for (const VirtualX::Window &shown : x.windows()) {
                // The caller's window is brought up to date in each round, also when the wait then
                // fails. A window that is no longer shown keeps its last geometry.
                if (shown.id == window.id)
                    window = shown;
            }
            const QRect line = selectedTabLine(x.capture(), window.geometry);
            const bool ok = !line.isEmpty() && wanted(line, window.geometry);
            // Counts repeats, not readings: the first good reading gives 0, so nine equal ones in
            // a row are needed for a count of 8. Any change, or a line that is not wanted, starts
            // again from 0.
            alike = ok && line == last && window.geometry == lastWindow ? alike + 1 : 0;
            last = line;
            lastWindow = window.geometry;
            return alike >= kAlikeReads;
        },
        timeoutMs);
    return settled ? last : QRect();
}

QRect settledThirdTabLine(const VirtualX &x, VirtualX::Window &window, int timeoutMs)
{
    // Every tab is as wide as the selected one, and the first starts within one tab's width of
    // the window's left.
    return settledTabLine(x, window, timeoutMs, [](const QRect &line, const QRect &frame) {
        // With tabs 120 wide, the first starts less than 120 from the window's left, so the second
        // starts below 240 and only the third or a later one reaches it. The minimum width keeps
        // out a very short line, for which the distance would be met too easily.
        return line.width() > 40 && line.left() - frame.left() >= 2 * line.width();
    });
}

// tabs counts from the selected tab: 0 is that tab itself, 1 the next to its right, -1 the one to
// its left. This relies on all tabs being equally wide.
QPoint tabCloseButton(const QRect &selected, int tabs)
{
    // The close button's middle: its half width (9) and the tab's end padding with the divider
    // (6) from the tab's right end, in the middle of the bar's height (28).
    const int right = selected.right() + tabs * selected.width();
    // For a line at x = 100, 120 wide, in row 28, the selected tab ends at 219. With tabs = 1 the
    // right end is 339, and the point is (324, 15).
    return QPoint(right - 6 - 9, selected.bottom() - 13);
}

QPoint tabMiddle(const QRect &selected, int tabs)
{
    // The same steps from the line's centre: a line from 100 to 219 has its centre at 159, so the
    // tab to the left is clicked at x = 39.
    return QPoint(selected.center().x() + tabs * selected.width(), selected.bottom() - 13);
}

// Closes the program as a user would, window by window through the close buttons, and returns an
// empty string when it ended cleanly. Otherwise the text says which stage failed: a window that
// stayed, a program that did not end, leaks, or another exit.
QString closeWindowsUntilExit(VirtualX &x, ProgramRun &program, int timeoutMs)
{
    while (program.isRunning() && !x.windowsOf(program.pid()).isEmpty()) {
        const QList<VirtualX::Window> shown = x.windowsOf(program.pid());
        // The last window in the list is the topmost one, so no other window of the program covers
        // its close button.
        x.click(closeButtonOf(shown.last().geometry));
        // The end of the program counts as well, since the last window may take the process with
        // it. Each window gets the full time-out.
        const bool went = QTest::qWaitFor(
            [&] {
                return x.windowsOf(program.pid()).size() < shown.size() || !program.isRunning();
            },
            timeoutMs);
        if (!went)
            return QStringLiteral("the window \"%1\" did not close").arg(shown.last().title);
    }
    if (!program.waitForExit(timeoutMs))
        return QStringLiteral("the program did not end after its windows");
    // Looked at before the exit code, because a leak checker changes that code too and its report
    // says far more than the number.
    const QStringList leaks = program.leakReports();
    if (!leaks.isEmpty())
        return leaks.join(QLatin1String("\n\n"));
    if (program.ending() != QLatin1String("exit code 0"))
        return QStringLiteral("the program ended with %1").arg(program.ending());
    return {};
}

} // namespace lvtest
