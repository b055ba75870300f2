/*
 * Writes what the web hosts log: access lines for API calls, static files and health checks, and
 * nginx error lines. requestBundle ties the tiers together by letting the application log its
 * steps first and ending with the access line, while the clock moves forward between them. API and
 * static requests both end in accessLine, which alone knows that layout. All methods append to the
 * caller's string and share the generator's rng and clock, so a pause must come before the line it
 * delays.
 */
#include "log_state.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane::bench::detail {

using std::string_view;

// The caller settles status, size and duration beforehand; this only lays them out, in nginx's
// combined format with the request time added at the end.
void GeneratorState::accessLine(std::string& out, const Visitor& v, string_view method, string_view path,
                                std::uint64_t status, std::uint64_t bytes, std::uint64_t ms)
{
    prefix(out, "web", v.webHost, "nginx");
    putIp(out, v.ip);
    out += " - ";
    out += v.loggedIn ? string_view(userNames[v.user]) : string_view("-");
    out += " [";
    out += clfDate;
    out += ':';
    putTime(out, false);
    out += " +0000] \"";
    out += method;
    out += ' ';
    out += path;
    out += v.http2 ? " HTTP/2.0\" " : " HTTP/1.1\" ";
    put(out, status);
    out += ' ';
    put(out, bytes);
    out += " \"";
    out += v.referer;
    out += "\" \"";
    out += kUserAgents[v.agent];
    out += "\" rt=";
    // The field is in seconds with three decimals while ms is in milliseconds, so 45 reads 0.045.
    putFixed(out, ms, 3);
    out += '\n';
}

// A request as the log tells it: what the service did for it, its own summary, and
// last the web tier's access line once the response went out.
void GeneratorState::requestBundle(std::string& out)
{
    Visitor& v = visitor();
    const Request& r = newRequest(v);
    // A route's handler does the same things in the same order; only how far it gets
    // before it answers varies.
    const std::uint64_t steps = 1 + rng.below(5);
    for (std::uint64_t i = 0; i < steps; ++i) {
        // There are steps + 1 pauses, counting the one after the loop, each at most ms / (steps +
        // 1), so together they never exceed r.ms. With 140 ms and 4 steps each is 0 to 28. The + 1
        // keeps the bound above zero for fast routes.
        advanceClock(rng.below(r.ms / (steps + 1) + 1));
        // Computed from route and step without the rng, so a route repeats the same sequence each
        // time. The multiplications wrap on purpose, and the shift keeps the better mixed upper
        // bits. The lowest two bits then choose the kind of step and the rest its variant.
        const std::uint64_t what = ((r.route + 1) * 0x9E3779B97F4A7C15ull + i * 0xBF58476D1CE4E5B9ull) >> 40;
        switch (what % 4) {
        case 0: cacheLookup(out, r, what / 4); break;
        case 1: featureFlag(out, r, what / 4); break;
        case 2: httpClientCall(out, r, false, what / 4); break;
        default: sqlTiming(out, r, what / 4); break;
        }
    }
    advanceClock(rng.below(r.ms / (steps + 1) + 1));
    appRequestDone(out, r);
    advanceClock(rng.below(2));
    accessApi(out, v, r);
}

void GeneratorState::accessApi(std::string& out, const Visitor& v, const Request& r)
{
    // A resource has about one size: the same path mostly answers the same bytes.
    const Route& route = kRoutes[r.route];
    // Stays 0 for a successful answer on a route without a body.
    std::uint64_t bytes = 0;
    if (r.status >= 300)
        bytes = 60 + r.status % 97;
    else if (route.bytes != 0) {
        // FNV-1a over the path, so equal paths get equal sizes with no table to remember them. The
        // cast keeps bytes above 127 from being sign-extended.
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (char c : r.path)
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        bytes = route.bytes / 2 + h % route.bytes;
        // Most GETs keep the exact size; other methods always get up to a quarter on top.
        if (route.method != "GET" || rng.chance(150))
            bytes += rng.below(route.bytes / 4 + 1);
    }
    accessLine(out, v, kRoutes[r.route].method, r.path, r.status, bytes, r.ms + rng.below(3));
}

// A page's assets come in a burst from one browser.
void GeneratorState::accessStatic(std::string& out)
{
    const Visitor& v = visitor();
    const std::uint64_t files = 1 + rng.below(5);
    for (std::uint64_t i = 0; i < files; ++i) {
        if (i > 0)
            advanceClock(rng.below(6));
        staticFile(out, v);
    }
}

void GeneratorState::staticFile(std::string& out, const Visitor& v)
{
    std::string path;
    std::uint64_t size = 0;  // a file has one size, whoever asks for it
    if (rng.chance(300)) {
        // The size below follows from product, picture number and variant alone, so repeated
        // requests for one image agree: 30000 to 119999 bytes for large, 6000 to 25999 for small.
        const std::uint64_t sku = skus[products.pick(rng)];
        const std::uint64_t picture = rng.between(1, 6);
        const bool large = rng.chance(500);
        path = "/images/products/";
        put(path, sku);
        path += '/';
        put(path, picture);
        path += large ? "_800.webp" : "_320.webp";
        size = (large ? 30000 : 6000) + (sku * 7919 + picture * 104729) % (large ? 90000 : 20000);
    } else {
        const std::size_t asset = assets.pick(rng);
        path = kStaticAssets[asset];
        size = 2400 + asset * asset * 48611 % 380000;
    }
    const bool notModified = rng.chance(350);
    // A 304 answer has no body, hence 0 bytes whatever the size of the file.
    accessLine(out, v, "GET", path, notModified ? 304 : 200, notModified ? 0 : size, rng.below(2));
}

// A load balancer checks every service through one web host in one round.
void GeneratorState::healthCheck(std::string& out)
{
    // Host and checker are drawn once, before the loop, so that the whole round shares them.
    const std::uint64_t host = anyHost(3);
    const std::uint64_t checker = 2 + rng.below(3);
    for (std::size_t service = 0; service < kServices.size(); ++service) {
        if (service > 0)
            advanceClock(rng.below(3));
        prefix(out, "web", host, "nginx");
        out += "10.0.0.";
        put(out, checker);
        out += " - - [";
        out += clfDate;
        out += ':';
        putTime(out, false);
        out += " +0000] \"GET /";
        out += kServices[service].name;
        out += "/actuator/health HTTP/1.1\" 200 49 \"-\" \"ELB-HealthChecker/2.0\" rt=0.00";
        // Supplies the third decimal: 0.000 to 0.003.
        put(out, rng.below(4));
        out += '\n';
    }
}

void GeneratorState::rateLimited(std::string& out)
{
    prefix(out, "web", anyHost(3), "nginx");
    out += isoDate;
    out += ' ';
    putTime(out, false);
    out += " [error] ";
    // nginx writes process#thread here, and the two are equal in a single-threaded worker, so one
    // number is printed twice.
    const std::uint64_t worker = 31000 + rng.below(16);
    put(out, worker);
    out += '#';
    put(out, worker);
    out += ": *";
    put(out, rng.between(1000000, 99999999));
    out += " limiting requests, excess: ";
    putFixed(out, rng.between(1000, 20000), 3);
    out += " by zone \"api\", client: ";
    putIp(out, clientIps[clients.pick(rng)]);
    out += ", server: shop.example.com, request: \"GET /api/v1/search?q=";
    out += kSearchWords[searchWords.pick(rng)];
    out += " HTTP/2.0\", host: \"shop.example.com\"\n";
}

void GeneratorState::upstreamTimeout(std::string& out)
{
    const Route& route = kRoutes[routes.pick(rng)];
    const Visitor& v = visitor();
    prefix(out, "web", v.webHost, "nginx");
    out += isoDate;
    out += ' ';
    putTime(out, false);
    out += " [error] ";
    const std::uint64_t worker = 31000 + rng.below(16);
    put(out, worker);
    out += '#';
    put(out, worker);
    out += ": *";
    put(out, rng.between(1000000, 99999999));
    out += " upstream timed out (110: Connection timed out) while reading response header from upstream, client: ";
    putIp(out, v.ip);
    out += ", server: shop.example.com, request: \"";
    // Built once in its own string because the line shows it twice, as the client's request and as
    // the upstream URL, and both must carry the same id.
    std::string path;
    putRoutePath(path, route, customerIds[v.user]);
    out += route.method;
    out += ' ';
    out += path;
    out += " HTTP/2.0\", upstream: \"http://10.0.1.";
    // Gives each service three addresses of its own: orders ends in 10 to 12, catalog in 13 to 15,
    // accounts in 16 to 18 and cart in 19 to 21.
    put(out, 10 + route.service * 3 + rng.below(3));
    out += ":8080";
    out += path;
    out += "\", host: \"shop.example.com\"\n";
}

// The connection fails before any HTTP is spoken, so the line has a client address but no request
// or host.
void GeneratorState::tlsHandshake(std::string& out)
{
    prefix(out, "web", anyHost(3), "nginx");
    out += isoDate;
    out += ' ';
    putTime(out, false);
    out += " [info] ";
    const std::uint64_t worker = 31000 + rng.below(16);
    put(out, worker);
    out += '#';
    put(out, worker);
    out += ": *";
    put(out, rng.between(1000000, 99999999));
    out += rng.chance(600) ? " SSL_do_handshake() failed (SSL: error:0A00006C:SSL routines::bad key share) while SSL handshaking, client: "
                           : " peer closed connection in SSL handshake while SSL handshaking, client: ";
    putIp(out, clientIps[clients.pick(rng)]);
    out += ", server: 0.0.0.0:443\n";
}

} // namespace lorvane::bench::detail
