/*
 * Appends two kinds of multi-line error report to the caller's string: a Java exception with its
 * stack and a Python traceback. The Java report is built around a recent request, so its path,
 * customer and service frames agree with one another; the Python one stands alone. Both draw from
 * the generator's shared rng, so adding or reordering a draw changes what the later draws yield.
 */
#include "log_state.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace lorvane::bench::detail {

using std::string_view;

void GeneratorState::javaException(std::string& out)
{
    const Request& r = recentRequest();
    // One service number selects both the logger name here and the row of stack frames below, so
    // the two name the same controller.
    const std::size_t service = kRoutes[r.route].service;
    requestPrefix(out, r, "ERROR", kControllerLoggers[service]);
    out += "request failed path=";
    out += r.path;
    out += '\n';
    static constexpr std::array<string_view, 5> kExceptions{
        "java.lang.IllegalStateException: lock wait timeout exceeded for order ",
        "java.lang.NullPointerException: Cannot invoke \"String.length()\" because \"token\" is null, customer ",
        "org.springframework.dao.DataAccessResourceFailureException: Unable to acquire JDBC Connection, request ",
        "java.net.SocketTimeoutException: Read timed out after 5000 ms, item ",
        "com.example.shop.common.errors.ConflictException: version mismatch for cart "};
    const std::size_t kind = rng.below(kExceptions.size());
    out += kExceptions[kind];
    // The messages end where a number belongs. Only the first kind takes an order number, one of
    // the 200 up to orderCounter.
    put(out, kind == 0 ? orderCounter - rng.below(200) : r.customer);
    out += '\n';
    // 5-30 frames: the service's own, then the framework's down to Thread.run.
    const std::size_t frames = 5 + rng.below(rng.chance(500) ? 14 : 26);
    const auto& own = kServiceFrames[service];
    // Takes 4 to 6 of the service's six frames but leaves room for at least one framework frame:
    // with frames = 5 the cap is 4.
    const std::size_t ownCount = std::min<std::size_t>(own.size() - rng.below(3), frames - 1);
    // Frames are dropped from the innermost end, so the controller stays: ownCount 4 starts at
    // index 2.
    const std::size_t firstOwn = own.size() - ownCount;
    for (std::size_t i = firstOwn; i < own.size(); ++i) {
        out += "\tat ";
        out += own[i];
        out += '\n';
    }
    // Counts back from the end of the list so that the trace ends in Thread.run. The min keeps the
    // start index from wrapping below zero if the frame range grows.
    const std::size_t tail = std::min(frames - ownCount, kFrameworkFrames.size());
    for (std::size_t i = kFrameworkFrames.size() - tail; i < kFrameworkFrames.size(); ++i) {
        out += "\tat ";
        out += kFrameworkFrames[i];
        out += '\n';
    }
    if (kind == 2 || rng.chance(200)) {
        out += "Caused by: java.sql.SQLTransientConnectionException: HikariPool-1 - Connection is not available, request timed out after 30000ms.\n";
        out += "\tat com.zaxxer.hikari.pool.HikariPool.createTimeoutException(HikariPool.java:696)\n";
        out += "\tat com.zaxxer.hikari.pool.HikariPool.getConnection(HikariPool.java:181)\n";
        out += "\tat com.zaxxer.hikari.pool.HikariPool.getConnection(HikariPool.java:146)\n";
        out += "\tat com.zaxxer.hikari.HikariDataSource.getConnection(HikariDataSource.java:100)\n";
        out += "\t... ";
        // As in a real Java trace, this counts the frames shared with the enclosing trace instead
        // of repeating them: 18 frames print "... 17 more".
        put(out, frames - 1);
        out += " more\n";
    }
}

void GeneratorState::pythonTraceback(std::string& out)
{
    prefix(out, "pay", anyHost(2), "payments-worker");
    const std::string task = uuid(rng);
    out += "ERROR celery.app.trace: Task app.tasks.capture_payment[";
    out += task;
    out += "] raised unexpected: ReadTimeout(ReadTimeoutError(\"HTTPSConnectionPool(host='api.psp.example.net', port=443): Read timed out. (read timeout=10)\"))\n";
    out += "Traceback (most recent call last):\n";
    // With 14 table entries this gives 5 to 14 frames.
    const std::size_t frames = 5 + rng.below(kPythonFrames.size() - 4);
    // The task's entry and then the innermost frames, as a shorter chain would show.
    for (std::size_t i = 0; i < frames; ++i) {
        // For 5 frames the indexes are 0, 1, 11, 12, 13; for 14 the formula yields i itself. No
        // frame comes up twice.
        const PyFrame& f = kPythonFrames[i < 2 ? i : kPythonFrames.size() - frames + i];
        out += "  File \"";
        out += f.file;
        out += "\", line ";
        put(out, f.line);
        out += ", in ";
        out += f.function;
        out += "\n    ";
        out += f.code;
        out += '\n';
    }
    out += "requests.exceptions.ReadTimeout: HTTPSConnectionPool(host='api.psp.example.net', port=443): Read timed out. (read timeout=10)\n";
}

} // namespace lorvane::bench::detail
