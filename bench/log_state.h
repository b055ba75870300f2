#pragma once

#include "log_fields.h"
#include "log_vocabulary.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::bench::detail {

// What the realistic log remembers from one entry to the next: the fleet's users,
// addresses and products, the visitors and requests in flight, the clock and the
// counters. Each kind of entry is a member, defined with the others from the same
// kind of source.
struct GeneratorState {
    explicit GeneratorState(std::uint64_t seed);

    static constexpr std::size_t kUserCount = 900;
    static constexpr std::size_t kClientCount = 2500;
    static constexpr std::size_t kProductCount = 4000;

    Rng rng;
    Skewed templates, users, clients, userAgents, routes, threads, products, statements, searchWords, assets;
    std::vector<std::string> userNames;
    std::vector<std::uint64_t> customerIds;
    std::vector<std::uint32_t> clientIps;
    std::vector<std::uint64_t> skus;
    // A browser or an app making a run of requests: one address, agent and user.
    struct Visitor {
        std::uint32_t ip = 0;
        std::size_t agent = 0;
        std::size_t user = 0;
        bool loggedIn = false;
        std::uint64_t webHost = 1;
        std::string_view referer;
        bool http2 = true;
        std::size_t route = 0;  // what it asked for last: browsing and polling repeat it
    };
    // A request in flight: the services' lines for it share its host, thread and trace id.
    struct Request {
        std::size_t route = 0;
        std::string path;
        std::uint64_t status = 200;
        std::uint64_t ms = 0;
        std::uint64_t host = 1;  // within its service
        std::uint64_t thread = 1;
        std::string trace;
        std::uint64_t customer = 0;
        std::uint64_t order = 0;  // the order or product the path names, else 0
        std::uint64_t sku = 0;
    };
    std::array<Visitor, 16> visitors;
    Skewed visitorPick{16};
    std::array<Request, 8> requests;
    std::size_t requestNext = 0;
    Skewed requestAge{8};
    std::array<std::string, 128> sessions;
    std::uint64_t clockMs = 0;
    std::uint64_t orderCounter = 4810233;
    std::uint64_t gcCount = 18342;
    std::uint64_t kafkaOffset = 88123400;
    std::uint64_t sessionCounter = 51877;
    std::uint64_t cronPid = 201550;
    std::uint64_t pgLine = 1;

    // The day the cached date strings are for.
    std::int64_t day = -1;
    std::string isoDate;  // 2026-03-02
    std::string clfDate;  // 02/Mar/2026

    // Picks a template and writes its entry, stack trace and all.
    void entry(std::string& out);

    // realistic_log.cpp: the clock, the line prefix, visitors and requests.
    void advanceClock();
    void advanceClock(std::uint64_t ms);
    void putTime(std::string& out, bool millis) const;
    static std::uint64_t pidOf(std::string_view host, std::uint64_t index, std::string_view program);
    void prefix(std::string& out, std::string_view host, std::uint64_t index, std::string_view program,
                bool withPid = true);
    std::uint64_t anyHost(std::uint64_t count) { return 1 + rng.below(count); }
    std::size_t user() { return users.pick(rng); }
    Visitor newVisitor();
    Visitor& visitor();
    Request& newRequest(Visitor& v);
    std::uint64_t skuOf(const Request& r) { return r.sku != 0 ? r.sku : skus[products.pick(rng)]; }
    std::uint64_t orderOf(const Request& r) { return r.order != 0 ? r.order : orderCounter - rng.below(500); }
    const Request& recentRequest();
    struct PathIds {
        std::uint64_t order = 0;
        std::uint64_t sku = 0;
    };
    PathIds putRoutePath(std::string& out, const Route& route, std::uint64_t customer);
    std::uint64_t statusFor(const Route& route);

    // log_web_tier.cpp: nginx's access and error lines.
    void accessLine(std::string& out, const Visitor& v, std::string_view method, std::string_view path,
                    std::uint64_t status, std::uint64_t bytes, std::uint64_t ms);
    void requestBundle(std::string& out);
    void accessApi(std::string& out, const Visitor& v, const Request& r);
    void accessStatic(std::string& out);
    void staticFile(std::string& out, const Visitor& v);
    void healthCheck(std::string& out);
    void rateLimited(std::string& out);
    void upstreamTimeout(std::string& out);
    void tlsHandshake(std::string& out);

    // log_services.cpp: the Java services.
    void javaPrefix(std::string& out, std::size_t service, std::uint64_t host, std::string_view level,
                    std::string_view thread, std::string_view trace, std::string_view logger);
    void javaPrefix(std::string& out, std::size_t service, std::string_view level, std::string_view thread,
                    std::string_view logger);
    void requestPrefix(std::string& out, std::size_t service, std::uint64_t host, std::uint64_t thread,
                       std::string_view trace, std::string_view level, std::string_view logger);
    void requestPrefix(std::string& out, const Request& r, std::string_view level, std::string_view logger);
    void calleePrefix(std::string& out, std::size_t service, const Request& r, std::string_view level,
                      std::string_view logger);
    void appRequestDone(std::string& out, const Request& r);
    void cacheLookup(std::string& out, const Request& r, std::uint64_t which);
    void sqlTiming(std::string& out, const Request& r, std::uint64_t which);
    void httpClientCall(std::string& out, const Request& r, bool retry, std::uint64_t which);
    void featureFlag(std::string& out, const Request& r, std::uint64_t which);
    void slowQuery(std::string& out);
    void sessionCheck(std::string& out);
    void loginOk(std::string& out);
    void loginFailed(std::string& out);
    void websocketEvent(std::string& out);
    void kafkaCommit(std::string& out);
    void gcPause(std::string& out);
    void metricsFlush(std::string& out);
    void poolStats(std::string& out);
    void configReload(std::string& out);
    void serviceStarted(std::string& out);

    // log_workers.cpp: the payments worker and the batch hosts' jobs.
    void paymentCaptured(std::string& out);
    void objectUploaded(std::string& out);
    void mailSent(std::string& out);
    void jobFinished(std::string& out);

    // log_daemons.cpp: postgres, systemd, cron, sshd, chrony, the node exporter and the kernel.
    void postgresPrefix(std::string& out, std::uint64_t host);
    void postgresDuration(std::string& out);
    void postgresDeadlock(std::string& out);
    void systemdUnit(std::string& out);
    void cronCommand(std::string& out);
    void sshdAccepted(std::string& out);
    void chronySource(std::string& out);
    void diskUsage(std::string& out);
    void kernelMessage(std::string& out);
    void oomKill(std::string& out);

    // log_traces.cpp: a Java service's and the payments worker's stack traces.
    void javaException(std::string& out);
    void pythonTraceback(std::string& out);
};

} // namespace lorvane::bench::detail
