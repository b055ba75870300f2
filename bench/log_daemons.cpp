/*
 * Makes up log entries in the style of PostgreSQL, systemd, cron, sshd, chrony, node-exporter and
 * the kernel. Each entry is appended to the caller's string and ends with a line feed; only the
 * PostgreSQL prefix writer leaves its line open, for its callers to finish. Hosts, numbers and
 * wording come from the random generator in the shared state, next to counters that run on from
 * entry to entry. The draws are therefore part of the output: adding, dropping or moving one
 * changes what the same seed produces from there on.
 */
#include "log_state.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane::bench::detail {

using std::string_view;

void GeneratorState::postgresPrefix(std::string& out, std::uint64_t host)
{
    prefix(out, "db", host, "postgres");
    out += '[';
    // Advances at every prefix, so the records of one deadlock report carry consecutive numbers.
    put(out, pgLine++);
    out += "-1] user=shop_app,db=shop,app=";
    out += kServices[rng.below(kServices.size())].name;
    out += ' ';
}

void GeneratorState::postgresDuration(std::string& out)
{
    postgresPrefix(out, anyHost(3));
    out += "LOG:  duration: ";
    putFixed(out, heavyTail(rng, 600), 3);
    out += " ms  execute <unnamed>: ";
    out += kStatements[statements.pick(rng)];
    out += '\n';
}

// Three records, ERROR, DETAIL and HINT, each with its own prefix; the lines that start with a tab
// continue DETAIL and have none.
void GeneratorState::postgresDeadlock(std::string& out)
{
    // Drawn once and passed to all three prefixes, as the records of one report must name the same
    // host.
    const std::uint64_t host = anyHost(3);
    const std::uint64_t a = rng.between(20000, 60000);
    // The offset is at least 1, so the two processes differ, and so do the transactions below. The
    // waits cross: a waits for xb and is blocked by b, b waits for xa and is blocked by a.
    const std::uint64_t b = a + rng.between(1, 900);
    const std::uint64_t xa = rng.between(90000000, 99999999);
    const std::uint64_t xb = xa + rng.between(1, 300);
    // A fixed entry, shown for both processes, so kStatements must keep at least three.
    const string_view statement = kStatements[2];
    postgresPrefix(out, host);
    out += "ERROR:  deadlock detected\n";
    postgresPrefix(out, host);
    out += "DETAIL:  Process ";
    put(out, a);
    out += " waits for ShareLock on transaction ";
    put(out, xb);
    out += "; blocked by process ";
    put(out, b);
    out += ".\n\tProcess ";
    put(out, b);
    out += " waits for ShareLock on transaction ";
    put(out, xa);
    out += "; blocked by process ";
    put(out, a);
    out += ".\n\tProcess ";
    put(out, a);
    out += ": ";
    out += statement;
    out += "\n\tProcess ";
    put(out, b);
    out += ": ";
    out += statement;
    out += '\n';
    postgresPrefix(out, host);
    out += "HINT:  See server log for query details.\n";
}

void GeneratorState::systemdUnit(std::string& out)
{
    static constexpr std::array<string_view, 4> kHostKinds{"web", "app", "db", "batch"};
    const std::size_t kind = rng.below(kHostKinds.size());
    // The host range follows the kind: 8 for app, 2 for batch, 3 for web and db.
    const std::uint64_t host = anyHost(kind == 1 ? 8 : kind == 3 ? 2 : 3);
    // One draw from 0 to 5 settles the form: 0 and 1 are logind's sessions opening and closing, 2
    // to 5 the four unit messages.
    const std::uint64_t r = rng.below(6);
    if (r < 2) {
        prefix(out, kHostKinds[kind], host, "systemd-logind");
        out += r == 0 ? "New session " : "Removed session ";
        // Moves on by 0 to 2 and keeps the new value, so a number can come up again, for instance
        // when a session just opened is removed.
        put(out, sessionCounter += rng.below(3));
        out += r == 0 ? " of user deploy.\n" : ".\n";
        return;
    }
    prefix(out, kHostKinds[kind], host, "systemd", false);
    static constexpr std::array<string_view, 6> kUnits{"logrotate.service", "apt-daily.service",
                                                       "node-exporter.service", "fstrim.service",
                                                       "certbot.timer", "man-db.service"};
    const string_view unit = rng.of(kUnits);
    if (r == 2) {
        out += "Starting ";
        out += unit;
        out += "...\n";
    } else if (r == 3) {
        out += unit;
        out += ": Deactivated successfully.\n";
    } else if (r == 4) {
        out += "Finished ";
        out += unit;
        out += ".\n";
    } else {
        out += unit;
        out += ": Consumed ";
        putFixed(out, heavyTail(rng, 300), 3);
        out += "s CPU time.\n";
    }
}

void GeneratorState::cronCommand(std::string& out)
{
    static constexpr std::array<string_view, 5> kJobs{
        "(root) CMD (/usr/local/bin/backup-db --incremental --target s3://shop-backups/db)",
        "(root) CMD (   cd / && run-parts --report /etc/cron.hourly)",
        "(deploy) CMD (/srv/jobs/bin/export-feed --format=csv --out /var/lib/feeds/products.csv)",
        "(root) CMD (test -x /usr/sbin/anacron || ( cd / && run-parts --report /etc/cron.daily ))",
        "(www-data) CMD (php /srv/legacy/cron.php >/dev/null 2>&1)"};
    // Grows with each cron entry, so a later one shows a higher pid.
    cronPid += rng.between(3, 400);
    const std::uint64_t host = anyHost(2);
    // The header is put together here instead of by prefix(), with the pid taken from cronPid.
    out += isoDate;
    out += 'T';
    putTime(out, true);
    out += "Z batch-";
    putPadded(out, host, 2);
    out += " CRON[";
    put(out, cronPid);
    out += "]: ";
    out += rng.of(kJobs);
    out += '\n';
}

void GeneratorState::sshdAccepted(std::string& out)
{
    static constexpr std::array<string_view, 3> kHostKinds{"web", "app", "batch"};
    prefix(out, rng.of(kHostKinds), anyHost(2), "sshd");
    out += "Accepted publickey for deploy from 10.8.";
    put(out, rng.below(4));
    out += '.';
    put(out, rng.between(2, 40));
    out += " port ";
    // Within Linux's default range for ephemeral ports, as a client's source port would be.
    put(out, rng.between(32768, 60999));
    out += " ssh2: ED25519 SHA256:";
    static constexpr std::array<string_view, 3> kKeys{"q8ZJr2mS0bT1xY7vN4cWkH6pLdE9uF3aG5iO0sRzQwA",
                                                      "Vb2nX9kL4tR7yQ1mW8cZ3hJ6pD0sF5gA2eU9iO4rTxE",
                                                      "Hk3Zp7QmN1xW9cV4bR6tY2uL8sD0fG5jA3eI7oK1nMq"};
    out += rng.of(kKeys);
    out += '\n';
}

void GeneratorState::chronySource(std::string& out)
{
    static constexpr std::array<string_view, 3> kHostKinds{"web", "app", "db"};
    prefix(out, rng.of(kHostKinds), anyHost(3), "chronyd");
    if (rng.chance(500)) {
        out += "Selected source 10.0.0.";
        put(out, 123 + rng.below(2));
        out += " (ntp";
        // Drawn apart from the address, so either name can appear with either address.
        put(out, 1 + rng.below(2));
        out += ".internal)\n";
    } else {
        out += "System clock wrong by ";
        putFixed(out, rng.between(1, 90000), 6);
        out += " seconds\n";
    }
}

void GeneratorState::diskUsage(std::string& out)
{
    static constexpr std::array<string_view, 3> kMounts{"/var/lib/postgresql", "/var/log", "/srv"};
    prefix(out, "db", anyHost(3), "node-exporter");
    out += "level=warn ts=";
    out += isoDate;
    out += 'T';
    putTime(out, true);
    out += "Z caller=filesystem.go:112 msg=\"filesystem usage above threshold\" mountpoint=";
    out += rng.of(kMounts);
    out += " used_percent=";
    put(out, rng.between(80, 96));
    out += '\n';
}

void GeneratorState::kernelMessage(std::string& out)
{
    static constexpr std::array<string_view, 3> kHostKinds{"web", "app", "db"};
    prefix(out, rng.of(kHostKinds), anyHost(3), "kernel", false);
    out += '[';
    // Milliseconds since the constant, times 1000, plus a draw below 1000 make microseconds: 5 ms
    // and a draw of 42 give 5042. The subtraction is unsigned, so clockMs must not be below the
    // constant.
    putFixed(out, (clockMs - 1772000000000ull) * 1000 + rng.below(1000), 6);
    out += "] ";
    if (rng.chance(600)) {
        out += "TCP: request_sock_TCP: Possible SYN flooding on port 443. Sending cookies.  Check SNMP counters.\n";
    } else {
        out += "nvme0n1: I/O Cmd(0x2) @ LBA ";
        put(out, rng.below(1000000000));
        out += ", 256 blocks, I/O Error (sct 0x0 / sc 0x4)\n";
    }
}

void GeneratorState::oomKill(std::string& out)
{
    prefix(out, "app", anyHost(8), "kernel", false);
    out += "Out of memory: Killed process ";
    put(out, rng.between(1000, 60000));
    out += " (java) total-vm:";
    put(out, rng.between(6000000, 9000000));
    out += "kB, anon-rss:";
    // The upper limit here lies below the lower limit of total-vm, so resident memory stays under
    // the virtual size whatever is drawn.
    put(out, rng.between(3000000, 4200000));
    out += "kB, file-rss:0kB, shmem-rss:0kB, UID:1001 pgtables:";
    put(out, rng.between(8000, 12000));
    out += "kB oom_score_adj:0\n";
}

} // namespace lorvane::bench::detail
