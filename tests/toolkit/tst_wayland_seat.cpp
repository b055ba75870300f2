/*
 * Checks how the program reads a Wayland session from its arguments and environment: whether
 * Wayland comes first, whether the compositor offers a seat, and what becomes of QT_IM_MODULE when
 * it does not. Each test takes its rows from a _data function, fills the variables a row leaves
 * out through cleanSession, applies them with an EnvironmentChange and then calls the function
 * under test. The two tests that need an answer from a compositor run a FakeCompositor on its own
 * thread; it and the client meet through the same runtime folder and kSocket. No application
 * object exists, so Qt's own platform choice plays no part.
 */
#include "platform/wayland_seat.h"
#include "environment_change.h"

#include <QTemporaryDir>
#include <QTest>

#include <wayland-server.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using namespace lorvane::toolkit;
using namespace lorvane::testing;

namespace {

// A compositor that only announces globals: an output, and a seat when asked for one.
class FakeCompositor {
public:
    // On failure the constructor returns early with listening_ false and no thread started, so a
    // test has to check listening() before it relies on an answer.
    FakeCompositor(const QString& runtimeDir, const char* socket, bool withSeat)
        : display_(wl_display_create())
    {
        // wl_display_add_socket puts a plain socket name under XDG_RUNTIME_DIR, so the variable
        // has to be set before that call.
        const EnvironmentChange runtime({{"XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir)}});
        listening_ = display_ != nullptr && wl_display_add_socket(display_, socket) == 0;
        if (!listening_)
            return;
        wl_global_create(display_, &wl_output_interface, 1, nullptr, bind<&wl_output_interface>);
        if (withSeat)
            wl_global_create(display_, &wl_seat_interface, 1, nullptr, bind<&wl_seat_interface>);
        // Started last: the globals are already there when the first client is served, and from
        // here until the join only this thread touches the display.
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                // The 20 ms timeout bounds how long the loop can sleep before it looks at stop_
                // again; with no timeout an idle compositor would never let the destructor join.
                wl_event_loop_dispatch(loop, 20);
                // Events for clients are buffered until flushed; without this a client waiting for
                // the list of globals would wait on.
                wl_display_flush_clients(display_);
            }
        });
    }
    ~FakeCompositor()
    {
        // Stop, join, then destroy: the loop must be out of the display before it is freed, and a
        // std::thread destroyed while joinable ends the process. After a failed start there is no
        // thread to join.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (display_ != nullptr) {
            // The display does not free the clients still connected on its own.
            wl_display_destroy_clients(display_);
            wl_display_destroy(display_);
        }
    }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    bool listening() const { return listening_; }

private:
    // wl_global_create takes a plain function pointer and hands the callback no interface, so the
    // interface is a template argument and each global gets its own instance. The resource has no
    // implementation and sends no events: being announced and bound is enough here.
    template <const wl_interface* Interface>
    static void bind(wl_client* client, void*, uint32_t version, uint32_t id)
    {
        wl_resource_create(client, Interface, static_cast<int>(version), id);
    }

    wl_display* display_;
    bool listening_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

constexpr const char* kSocket = "lorvane-test-wayland";

} // namespace

// Lets Variables travel through QVariant, which addColumn and QFETCH need; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Variables)

class WaylandSeatTest : public QObject {
    Q_OBJECT

private slots:
    // When this check fails QTest runs none of the tests, which would have no folder for their
    // sockets.
    void initTestCase() { QVERIFY(runtime_.isValid()); }

    void findsWhetherWaylandComesFirst_data();
    void findsWhetherWaylandComesFirst();
    void asksTheCompositorForASeat_data();
    void asksTheCompositorForASeat();
    void leavesInputMethodsOutOnlyWithoutASeat_data();
    void leavesInputMethodsOutOnlyWithoutASeat();

private:
    // No Wayland or X session of the machine running the tests leaks in.
    Variables cleanSession(Variables set) const
    {
        // try_emplace leaves a variable the row gave alone. A row with only WAYLAND_DISPLAY keeps
        // its value and gains empty optionals for the other four names.
        for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE", "QT_IM_MODULE"})
            set.try_emplace(name, std::nullopt);
        // The same folder the FakeCompositor listens in, so that kSocket in WAYLAND_DISPLAY leads
        // to it.
        set.try_emplace("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        return set;
    }
    QTemporaryDir runtime_;
};

// The rows fix an order of precedence: the platform argument beats QT_QPA_PLATFORM, which beats
// the signs of a session, WAYLAND_DISPLAY and XDG_SESSION_TYPE. With none of them the answer is
// false.
void WaylandSeatTest::findsWhetherWaylandComesFirst_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Variables>("environment");
    QTest::addColumn<bool>("wayland");
    const QStringList none;
    QTest::newRow("nothing said") << none << Variables{} << false;
    QTest::newRow("a Wayland display") << none << Variables{{"WAYLAND_DISPLAY", "wayland-1"}} << true;
    QTest::newRow("an empty Wayland display is named still") << none << Variables{{"WAYLAND_DISPLAY", ""}} << true;
    QTest::newRow("a Wayland session") << none << Variables{{"XDG_SESSION_TYPE", "wayland"}} << true;
    QTest::newRow("an X session") << none << Variables{{"XDG_SESSION_TYPE", "x11"}} << false;
    QTest::newRow("asked for") << none << Variables{{"QT_QPA_PLATFORM", "wayland"}} << true;
    QTest::newRow("with EGL") << none << Variables{{"QT_QPA_PLATFORM", "wayland-egl"}} << true;
    // Only the first entry of the list decides: "wayland;xcb" gives true, "xcb;wayland" in the
    // next row false.
    QTest::newRow("first of a list") << none << Variables{{"QT_QPA_PLATFORM", "wayland;xcb"}} << true;
    QTest::newRow("second of a list") << none << Variables{{"QT_QPA_PLATFORM", "xcb;wayland"}} << false;
    QTest::newRow("X asked for on a Wayland display")
        << none << Variables{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}} << false;
    // Empty values differ by variable: an empty QT_QPA_PLATFORM falls through to the display,
    // while an empty WAYLAND_DISPLAY still counts as one.
    QTest::newRow("an empty platform is none")
        << none << Variables{{"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", "wayland-0"}} << true;
    QTest::newRow("an argument over the environment")
        << QStringList{"-platform", "wayland"} << Variables{{"QT_QPA_PLATFORM", "xcb"}} << true;
    QTest::newRow("an argument with two dashes")
        << QStringList{"--platform", "xcb"} << Variables{{"WAYLAND_DISPLAY", "wayland-0"}} << false;
    QTest::newRow("the last argument counts")
        << QStringList{"-platform", "xcb", "-platform", "wayland"} << Variables{} << true;
    // A trailing -platform is passed over rather than read past the end of the arguments, and the
    // environment decides.
    QTest::newRow("an argument without its value")
        << QStringList{"-platform"} << Variables{{"WAYLAND_DISPLAY", "wayland-0"}} << true;
}

void WaylandSeatTest::findsWhetherWaylandComesFirst()
{
    QFETCH(QStringList, arguments);
    QFETCH(Variables, environment);
    QFETCH(bool, wayland);
    const EnvironmentChange change(cleanSession(environment));
    // Owns the bytes argv points into, so it has to outlive the call. The program's name takes the
    // first place: "-platform", "wayland" makes a count of 3.
    std::vector<QByteArray> storage{"lorvane"};
    for (const QString& argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& argument : storage)
        argv.push_back(argument.constData());
    QCOMPARE(WaylandComesFirst(static_cast<int>(argv.size()), argv.data()), wayland);
}

// Three answers are told apart: true for a seat, false for a compositor without one, and an empty
// optional when no compositor could be asked.
void WaylandSeatTest::asksTheCompositorForASeat_data()
{
    QTest::addColumn<bool>("compositor");
    QTest::addColumn<bool>("withSeat");
    QTest::addColumn<Variables>("environment");
    QTest::addColumn<std::optional<bool>>("offered");
    const Variables named{{"WAYLAND_DISPLAY", kSocket}};
    QTest::newRow("a seat") << true << true << named << std::optional(true);
    QTest::newRow("no seat") << true << false << named << std::optional(false);
    QTest::newRow("nothing listens") << false << false << named << std::optional<bool>();
    // A compositor with a seat is listening in this row, so the empty answer can only come from
    // WAYLAND_SOCKET being set.
    QTest::newRow("a connection handed over")
        << true << true << Variables{{"WAYLAND_DISPLAY", kSocket}, {"WAYLAND_SOCKET", "99"}} << std::optional<bool>();
}

void WaylandSeatTest::asksTheCompositorForASeat()
{
    QFETCH(bool, compositor);
    QFETCH(bool, withSeat);
    QFETCH(Variables, environment);
    QFETCH(std::optional<bool>, offered);
    std::unique_ptr<FakeCompositor> fake;
    if (compositor) {
        fake = std::make_unique<FakeCompositor>(runtime_.path(), kSocket, withSeat);
        QVERIFY(fake->listening());
    }
    const EnvironmentChange change(cleanSession(environment));
    QCOMPARE(WaylandSeatOffered(), offered);
    // A connection handed over stays Qt's to take.
    QCOMPARE(qgetenv("WAYLAND_SOCKET"), environment.contains("WAYLAND_SOCKET") ? QByteArray("99") : QByteArray());
}

void WaylandSeatTest::leavesInputMethodsOutOnlyWithoutASeat_data()
{
    QTest::addColumn<bool>("withSeat");
    QTest::addColumn<Variables>("environment");
    QTest::addColumn<std::optional<QByteArray>>("inputMethod");
    // Names the fake compositor's socket in every row, so that the rows differ only in the seat
    // and the variables they add.
    const auto on = [](Variables set) {
        set.emplace("WAYLAND_DISPLAY", kSocket);
        return set;
    };
    const std::optional<QByteArray> unset;
    QTest::newRow("a seat: Qt chooses") << true << on({}) << unset;
    QTest::newRow("no seat: none") << false << on({}) << std::optional<QByteArray>("none");
    QTest::newRow("no seat, Qt's Wayland context asked for")
        << false << on({{"QT_IM_MODULE", "wayland"}}) << std::optional<QByteArray>("none");
    QTest::newRow("no seat, another input method asked for")
        << false << on({{"QT_IM_MODULE", "ibus"}}) << std::optional<QByteArray>("ibus");
    // An empty QT_IM_MODULE is treated like an unset one and replaced, whereas "ibus" in the row
    // above is kept.
    QTest::newRow("no seat, an empty choice is Qt's")
        << false << on({{"QT_IM_MODULE", ""}}) << std::optional<QByteArray>("none");
    // The display named here has no seat either, but xcb comes first, so the variable has to stay
    // unset.
    QTest::newRow("no seat, but X asked for") << false << on({{"QT_QPA_PLATFORM", "xcb"}}) << unset;
}

void WaylandSeatTest::leavesInputMethodsOutOnlyWithoutASeat()
{
    QFETCH(bool, withSeat);
    QFETCH(Variables, environment);
    QFETCH(std::optional<QByteArray>, inputMethod);
    const FakeCompositor fake(runtime_.path(), kSocket, withSeat);
    QVERIFY(fake.listening());
    const EnvironmentChange change(cleanSession(environment));
    const char* argv[] = {"lorvane"};
    KeepInputMethodsOffSeatlessWayland(1, argv);
    // qgetenv returns an empty array for an unset variable as well as an empty one, so the set
    // check comes first to keep the two apart.
    QCOMPARE(qEnvironmentVariableIsSet("QT_IM_MODULE") ? std::optional(qgetenv("QT_IM_MODULE")) : std::nullopt,
             inputMethod);
}

QTEST_APPLESS_MAIN(WaylandSeatTest)
#include "tst_wayland_seat.moc"
