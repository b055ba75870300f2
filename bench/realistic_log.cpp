#include "realistic_log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace lorvane::bench {
namespace {

using std::string_view;

std::uint64_t splitmix64(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// xoshiro256**: our own, so the bytes never depend on the standard library's version.
class Rng {
public:
    explicit Rng(std::uint64_t seed)
    {
        for (auto& word : s_)
            word = splitmix64(seed);
    }
    std::uint64_t next()
    {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
    bool chance(std::uint64_t perMille) { return below(1000) < perMille; }
    template <class T, std::size_t N>
    const T& of(const std::array<T, N>& items) { return items[below(N)]; }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> s_{};
};

// Picks index k with weight 1 / (k + 1 + flat)^1.5: a Zipf-like skew. Only sqrt, which
// IEEE 754 rounds exactly, and integers: the same picks on every machine.
class Skewed {
public:
    explicit Skewed(std::size_t n, std::uint64_t flat = 0)
    {
        std::uint64_t total = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double x = static_cast<double>(k + 1 + flat);
            total += static_cast<std::uint64_t>(static_cast<double>(std::uint64_t{1} << 40) / (x * std::sqrt(x)));
            cumulative_.push_back(total);
        }
    }
    std::size_t pick(Rng& rng) const
    {
        const std::uint64_t r = rng.below(cumulative_.back());
        return static_cast<std::size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), r) - cumulative_.begin());
    }

private:
    std::vector<std::uint64_t> cumulative_;
};

// Appending fields without a format string's cost.
void put(std::string& out, std::uint64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void putPadded(std::string& out, std::uint64_t value, int width, char fill = '0')
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto n = static_cast<int>(end - digits); n < width; ++n)
        out += fill;
    out.append(digits, end);
}

// value / 10^decimals with exactly `decimals` digits after the point.
void putFixed(std::string& out, std::uint64_t value, int decimals)
{
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    put(out, value / scale);
    out += '.';
    putPadded(out, value % scale, decimals);
}

void putHex(std::string& out, std::uint64_t value, int digits)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 15];
}

std::string uuid(Rng& rng)
{
    std::string s;
    const std::uint64_t a = rng.next();
    const std::uint64_t b = rng.next();
    putHex(s, a >> 32, 8);
    s += '-';
    putHex(s, (a >> 16) & 0xFFFF, 4);
    s += "-4";
    putHex(s, a & 0xFFF, 3);
    s += '-';
    putHex(s, 0x8000 | ((b >> 48) & 0x3FFF), 4);
    s += '-';
    putHex(s, b & 0xFFFFFFFFFFFFull, 12);
    return s;
}

void putIp(std::string& out, std::uint32_t ip)
{
    put(out, ip >> 24);
    out += '.';
    put(out, (ip >> 16) & 255);
    out += '.';
    put(out, (ip >> 8) & 255);
    out += '.';
    put(out, ip & 255);
}

// Mostly near `typical`, with a long tail, as response times and sizes are.
std::uint64_t heavyTail(Rng& rng, std::uint64_t typical)
{
    typical = std::max<std::uint64_t>(typical, 2);
    const std::uint64_t r = rng.below(1000);
    if (r < 700)
        return rng.between(typical * 3 / 10, typical * 3 / 2);
    if (r < 950)
        return rng.between(typical * 3 / 2, typical * 5);
    if (r < 995)
        return rng.between(typical * 5, typical * 30);
    return rng.between(typical * 30, typical * 300);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t z, std::uint64_t& year, std::uint64_t& month, std::uint64_t& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint64_t>(z - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::uint64_t>(static_cast<std::int64_t>(yoe) + era * 400) + (month <= 2 ? 1 : 0);
}

constexpr std::array<string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::array<string_view, 48> kFirstNames{
    "anna", "ben", "carla", "david", "elena", "felix", "greta", "hugo", "irene", "jonas", "karin", "lukas",
    "maria", "nils", "olga", "paul", "quentin", "rosa", "stefan", "tara", "ulrich", "vera", "walter", "xenia",
    "yusuf", "zoe", "amir", "bianca", "chen", "dmitri", "emma", "farid", "gustav", "hana", "ivan", "julia",
    "kenji", "lea", "mateo", "nora", "oscar", "priya", "rafael", "sofia", "tomas", "uma", "viktor", "wei"};

constexpr std::array<string_view, 14> kUserAgents{
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_3_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.3 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/121.0.6167.178 Mobile Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:123.0) Gecko/20100101 Firefox/123.0",
    "ShopApp/4.12.1 (iOS 17.3; iPhone14,5)",
    "ShopApp/4.12.0 (Android 13; SM-S911B)",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2.1 Safari/605.1.15",
    "okhttp/4.12.0",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
    "python-requests/2.31.0",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "curl/7.88.1",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36 Edg/122.0.2365.66"};

constexpr std::array<string_view, 40> kSearchWords{
    "shoes", "jacket", "running", "wool", "socks", "kids", "winter", "boots", "rain", "coat", "black", "linen",
    "shirt", "sale", "leather", "bag", "backpack", "hiking", "trail", "cotton", "hoodie", "green", "size+42",
    "waterproof", "gloves", "scarf", "summer", "dress", "sandals", "belt", "cap", "vintage", "denim", "slim",
    "organic", "gift", "blue", "merino", "sneakers", "vest"};

constexpr std::array<string_view, 6> kStaticAssets{
    "/static/js/app.4f9c2e1b.js", "/static/js/vendor.a81d77c0.js", "/static/css/main.0b3e9f12.css",
    "/static/fonts/inter-var.woff2", "/static/js/checkout.e5c1a903.js", "/static/img/logo.svg"};

constexpr std::array<string_view, 4> kReferers{
    "https://shop.example.com/", "https://shop.example.com/cart", "https://www.google.com/", "-"};

struct Service {
    string_view name;
    string_view host;  // host name prefix: <host>-01 ...
    std::uint64_t hosts;
};

// The Java services behind the web tier.
constexpr std::array<Service, 4> kServices{{
    {"orders", "app", 2},
    {"catalog", "app", 2},
    {"accounts", "app", 2},
    {"cart", "app", 2},
}};

struct Route {
    string_view method;
    string_view path;  // {} is replaced by an id
    std::uint64_t service;
    std::uint64_t bytes;  // typical response size
    std::uint64_t ms;     // typical upstream time
};

constexpr std::array<Route, 14> kRoutes{{
    {"GET", "/api/v1/orders/{}", 0, 2300, 18},
    {"GET", "/api/v1/products/{}", 1, 5200, 9},
    {"POST", "/api/v1/cart/items", 3, 310, 25},
    {"GET", "/api/v1/search?q={}", 1, 14800, 60},
    {"GET", "/api/v1/customers/{}/addresses", 2, 900, 12},
    {"POST", "/api/v1/orders", 0, 1200, 140},
    {"GET", "/api/v1/recommendations?customer={}&limit=20", 1, 7400, 45},
    {"GET", "/api/v1/cart", 3, 1800, 11},
    {"PUT", "/api/v1/customers/{}/preferences", 2, 120, 20},
    {"POST", "/api/v1/auth/token", 2, 640, 80},
    {"DELETE", "/api/v1/cart/items/{}", 3, 0, 14},
    {"GET", "/api/v2/inventory/{}/availability", 1, 180, 7},
    {"GET", "/api/v1/orders?customer={}&status=open", 0, 4100, 35},
    {"POST", "/api/v1/payments/{}/capture", 0, 420, 260},
}};

constexpr std::array<string_view, 12> kStatements{
    "SELECT o.id, o.status, o.total_cents, o.currency FROM orders o WHERE o.id = $1",
    "SELECT p.sku, p.title, p.price_cents, p.stock FROM products p WHERE p.sku = ANY($1)",
    "UPDATE inventory SET reserved = reserved + $1, updated_at = now() WHERE sku = $2",
    "INSERT INTO order_lines (order_id, sku, quantity, price_cents) VALUES ($1, $2, $3, $4)",
    "SELECT c.id, c.email, c.locale FROM customers c WHERE c.id = $1",
    "SELECT a.* FROM addresses a WHERE a.customer_id = $1 ORDER BY a.is_default DESC",
    "UPDATE carts SET updated_at = now(), version = version + 1 WHERE id = $1 AND version = $2",
    "SELECT count(*) FROM orders WHERE customer_id = $1 AND created_at > now() - interval '30 days'",
    "INSERT INTO sessions (id, customer_id, expires_at, ip) VALUES ($1, $2, $3, $4)",
    "DELETE FROM cart_items WHERE cart_id = $1 AND sku = $2",
    "SELECT r.sku FROM recommendations r WHERE r.customer_id = $1 ORDER BY r.score DESC LIMIT 20",
    "UPDATE payments SET status = $1, provider_ref = $2 WHERE order_id = $3"};

// The framework frames under every request handler, innermost first; a trace shows the
// bottom of this list up to Thread.run.
constexpr std::array<string_view, 26> kFrameworkFrames{
    "org.springframework.web.method.support.InvocableHandlerMethod.doInvoke(InvocableHandlerMethod.java:255)",
    "org.springframework.web.method.support.InvocableHandlerMethod.invokeForRequest(InvocableHandlerMethod.java:188)",
    "org.springframework.web.servlet.mvc.method.annotation.ServletInvocableHandlerMethod.invokeAndHandle(ServletInvocableHandlerMethod.java:118)",
    "org.springframework.web.servlet.mvc.method.annotation.RequestMappingHandlerAdapter.invokeHandlerMethod(RequestMappingHandlerAdapter.java:926)",
    "org.springframework.web.servlet.mvc.method.annotation.RequestMappingHandlerAdapter.handleInternal(RequestMappingHandlerAdapter.java:831)",
    "org.springframework.web.servlet.DispatcherServlet.doDispatch(DispatcherServlet.java:1089)",
    "org.springframework.web.servlet.DispatcherServlet.doService(DispatcherServlet.java:979)",
    "org.springframework.web.servlet.FrameworkServlet.processRequest(FrameworkServlet.java:1014)",
    "org.springframework.web.servlet.FrameworkServlet.doGet(FrameworkServlet.java:903)",
    "jakarta.servlet.http.HttpServlet.service(HttpServlet.java:564)",
    "org.springframework.web.servlet.FrameworkServlet.service(FrameworkServlet.java:885)",
    "jakarta.servlet.http.HttpServlet.service(HttpServlet.java:658)",
    "org.apache.catalina.core.ApplicationFilterChain.internalDoFilter(ApplicationFilterChain.java:205)",
    "org.apache.catalina.core.ApplicationFilterChain.doFilter(ApplicationFilterChain.java:149)",
    "org.springframework.web.filter.RequestContextFilter.doFilterInternal(RequestContextFilter.java:100)",
    "org.springframework.web.filter.OncePerRequestFilter.doFilter(OncePerRequestFilter.java:116)",
    "org.apache.catalina.core.StandardWrapperValve.invoke(StandardWrapperValve.java:166)",
    "org.apache.catalina.core.StandardContextValve.invoke(StandardContextValve.java:90)",
    "org.apache.catalina.core.StandardHostValve.invoke(StandardHostValve.java:115)",
    "org.apache.catalina.core.StandardEngineValve.invoke(StandardEngineValve.java:74)",
    "org.apache.catalina.connector.CoyoteAdapter.service(CoyoteAdapter.java:341)",
    "org.apache.coyote.http11.Http11Processor.service(Http11Processor.java:391)",
    "org.apache.coyote.AbstractProcessorLight.process(AbstractProcessorLight.java:63)",
    "org.apache.tomcat.util.net.NioEndpoint$SocketProcessor.doRun(NioEndpoint.java:1740)",
    "org.apache.tomcat.util.threads.ThreadPoolExecutor.runWorker(ThreadPoolExecutor.java:1191)",
    "java.base/java.lang.Thread.run(Thread.java:833)"};

// Each service's own frames, outermost (the controller) last.
constexpr std::array<std::array<string_view, 6>, 4> kServiceFrames{{
    {"com.example.shop.orders.repository.OrderRepository.lockForUpdate(OrderRepository.java:88)",
     "com.example.shop.orders.service.InventoryClient.reserve(InventoryClient.java:142)",
     "com.example.shop.orders.service.OrderService.reserveLines(OrderService.java:301)",
     "com.example.shop.orders.service.OrderService.placeOrder(OrderService.java:214)",
     "com.example.shop.orders.service.OrderService$$SpringCGLIB$$0.placeOrder(<generated>)",
     "com.example.shop.orders.api.OrderController.create(OrderController.java:67)"},
    {"com.example.shop.catalog.search.QueryParser.parseTerm(QueryParser.java:119)",
     "com.example.shop.catalog.search.SearchService.buildQuery(SearchService.java:77)",
     "com.example.shop.catalog.search.SearchService.search(SearchService.java:52)",
     "com.example.shop.catalog.service.ProductService.lookup(ProductService.java:163)",
     "com.example.shop.catalog.service.ProductService$$SpringCGLIB$$0.lookup(<generated>)",
     "com.example.shop.catalog.api.ProductController.get(ProductController.java:41)"},
    {"com.example.shop.accounts.model.Address.getCountry(Address.java:58)",
     "com.example.shop.accounts.service.TaxRegionResolver.resolve(TaxRegionResolver.java:33)",
     "com.example.shop.accounts.service.CustomerService.defaultAddress(CustomerService.java:128)",
     "com.example.shop.accounts.service.CustomerService.profile(CustomerService.java:94)",
     "com.example.shop.accounts.service.CustomerService$$SpringCGLIB$$0.profile(<generated>)",
     "com.example.shop.accounts.api.CustomerController.addresses(CustomerController.java:72)"},
    {"com.example.shop.cart.store.RedisCartStore.load(RedisCartStore.java:61)",
     "com.example.shop.cart.service.PriceCalculator.total(PriceCalculator.java:45)",
     "com.example.shop.cart.service.CartService.addItem(CartService.java:110)",
     "com.example.shop.cart.service.CartService.withLock(CartService.java:187)",
     "com.example.shop.cart.service.CartService$$SpringCGLIB$$0.addItem(<generated>)",
     "com.example.shop.cart.api.CartController.add(CartController.java:39)"},
}};

constexpr std::array<string_view, 4> kControllerLoggers{
    "c.e.s.orders.api.OrderController", "c.e.s.catalog.api.ProductController",
    "c.e.s.accounts.api.CustomerController", "c.e.s.cart.api.CartController"};

struct PyFrame {
    string_view file;
    std::uint64_t line;
    string_view function;
    string_view code;
};

constexpr std::array<PyFrame, 14> kPythonFrames{{
    {"/srv/payments/venv/lib/python3.11/site-packages/celery/app/trace.py", 477, "trace_task", "R = retval = fun(*args, **kwargs)"},
    {"/srv/payments/venv/lib/python3.11/site-packages/celery/app/trace.py", 760, "__protected_call__", "return self.run(*args, **kwargs)"},
    {"/srv/payments/app/tasks/capture.py", 58, "capture_payment", "result = gateway.capture(order_id, amount_cents, currency)"},
    {"/srv/payments/app/gateway/client.py", 131, "capture", "response = self._post(f\"/v3/payments/{ref}/capture\", json=body)"},
    {"/srv/payments/app/gateway/client.py", 204, "_post", "return self._request(\"POST\", path, **kwargs)"},
    {"/srv/payments/app/gateway/client.py", 219, "_request", "resp = self.session.request(method, self.base_url + path, timeout=self.timeout, **kwargs)"},
    {"/srv/payments/venv/lib/python3.11/site-packages/requests/sessions.py", 589, "request", "resp = self.send(prep, **send_kwargs)"},
    {"/srv/payments/venv/lib/python3.11/site-packages/requests/sessions.py", 703, "send", "r = adapter.send(request, **kwargs)"},
    {"/srv/payments/venv/lib/python3.11/site-packages/requests/adapters.py", 532, "send", "raise ReadTimeout(e, request=request)"},
    {"/srv/payments/venv/lib/python3.11/site-packages/urllib3/connectionpool.py", 793, "urlopen", "response = self._make_request("},
    {"/srv/payments/venv/lib/python3.11/site-packages/urllib3/connectionpool.py", 537, "_make_request", "response = conn.getresponse()"},
    {"/srv/payments/venv/lib/python3.11/site-packages/urllib3/connection.py", 466, "getresponse", "httplib_response = super().getresponse()"},
    {"/usr/lib/python3.11/http/client.py", 1378, "getresponse", "response.begin()"},
    {"/usr/lib/python3.11/socket.py", 706, "readinto", "return self._sock.recv_into(b)"},
}};

// In order of frequency, picked with a Zipf-like skew.
enum Template : std::size_t {
    AccessApi,
    HealthCheck,
    CacheLookup,
    AppRequestDone,
    SqlTiming,
    PoolStats,
    AccessStatic,
    MetricsFlush,
    SessionCheck,
    HttpClientCall,
    KafkaCommit,
    JavaException,
    GcPause,
    FeatureFlag,
    PostgresDuration,
    PaymentCaptured,
    SlowQuery,
    HttpClientRetry,
    LoginOk,
    PythonTraceback,
    SystemdUnit,
    CronCommand,
    SshdAccepted,
    LoginFailed,
    RateLimited,
    ObjectUploaded,
    MailSent,
    JobFinished,
    WebsocketEvent,
    UpstreamTimeout,
    ChronySource,
    TlsHandshake,
    ConfigReload,
    DiskUsage,
    PostgresDeadlock,
    KernelMessage,
    ServiceStarted,
    OomKill,
    TemplateCount
};

} // namespace

struct RealisticLogGenerator::State {
    explicit State(std::uint64_t seed)
        : rng(seed * 0xD1B54A32D192ED03ull + 7)
        , templates(TemplateCount)
        , users(kUserCount, 3)
        , clients(kClientCount, 2)
        , userAgents(kUserAgents.size(), 1)
        , routes(kRoutes.size())
        , threads(200, 3)
        , products(kProductCount, 20)
        , statements(kStatements.size(), 1)
        , searchWords(kSearchWords.size(), 2)
        , assets(kStaticAssets.size())
    {
        // 2026-03-02 06:00 UTC, with the start moved a little by the seed.
        clockMs = 1772431200000ull + rng.below(3600000);
        for (std::size_t i = 0; i < kUserCount; ++i) {
            std::string name(kFirstNames[i % kFirstNames.size()]);
            switch (rng.below(4)) {
            case 0:
                break;
            case 1:
                name += '.';
                name += static_cast<char>('a' + rng.below(26));
                break;
            case 2:
                put(name, rng.between(70, 99));
                break;
            default:
                name += '_';
                name += kFirstNames[rng.below(kFirstNames.size())];
                break;
            }
            userNames.push_back(std::move(name));
            customerIds.push_back(rng.between(100000, 999999));
        }
        for (std::size_t i = 0; i < kClientCount; ++i)
            clientIps.push_back(static_cast<std::uint32_t>(rng.next() >> 32) | 0x01000000u);
        for (std::size_t i = 0; i < kProductCount; ++i)
            skus.push_back(rng.between(100000, 999999));
        for (auto& s : sessions)
            s = uuid(rng);
        for (Visitor& v : visitors)
            v = newVisitor();
        for (std::size_t i = 0; i < requests.size(); ++i)
            newRequest(visitors[i]);
    }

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
        string_view referer;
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

    void advanceClock()
    {
        // Bursts, a steady trickle and the odd quiet second.
        const std::uint64_t r = rng.below(100);
        if (r < 55)
            advanceClock(rng.below(10));
        else if (r < 88)
            advanceClock(rng.between(10, 99));
        else if (r < 99)
            advanceClock(rng.between(100, 999));
        else
            advanceClock(rng.between(1000, 6000));
    }

    void advanceClock(std::uint64_t ms)
    {
        clockMs += ms;
        const auto today = static_cast<std::int64_t>(clockMs / 86400000);
        if (today != day) {
            day = today;
            std::uint64_t y = 0, m = 0, d = 0;
            civilFromDays(day, y, m, d);
            isoDate.clear();
            put(isoDate, y);
            isoDate += '-';
            putPadded(isoDate, m, 2);
            isoDate += '-';
            putPadded(isoDate, d, 2);
            clfDate.clear();
            putPadded(clfDate, d, 2);
            clfDate += '/';
            clfDate += kMonths[m - 1];
            clfDate += '/';
            put(clfDate, y);
        }
    }

    void putTime(std::string& out, bool millis) const
    {
        const std::uint64_t ms = clockMs % 86400000;
        putPadded(out, ms / 3600000, 2);
        out += ':';
        putPadded(out, ms / 60000 % 60, 2);
        out += ':';
        putPadded(out, ms / 1000 % 60, 2);
        if (millis) {
            out += '.';
            putPadded(out, ms % 1000, 3);
        }
    }

    static std::uint64_t pidOf(string_view host, std::uint64_t index, string_view program)
    {
        std::uint64_t h = index * 0x9E3779B97F4A7C15ull;
        for (char c : host)
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        for (char c : program)
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        return 900 + h % 60000;
    }

    // "<stamp> <host> <program>[<pid>]: " as a collector writes it.
    void prefix(std::string& out, string_view host, std::uint64_t index, string_view program, bool withPid = true)
    {
        out += isoDate;
        out += 'T';
        putTime(out, true);
        out += "Z ";
        out += host;
        out += '-';
        putPadded(out, index, 2);
        out += ' ';
        out += program;
        if (withPid) {
            out += '[';
            put(out, pidOf(host, index, program));
            out += ']';
        }
        out += ": ";
    }

    std::uint64_t anyHost(std::uint64_t count) { return 1 + rng.below(count); }

    std::size_t user() { return users.pick(rng); }

    Visitor newVisitor()
    {
        Visitor v;
        v.ip = clientIps[clients.pick(rng)];
        v.agent = userAgents.pick(rng);
        v.user = user();
        v.loggedIn = rng.chance(400);
        v.webHost = anyHost(3);
        v.referer = rng.of(kReferers);
        v.http2 = rng.chance(850);
        v.route = routes.pick(rng);
        return v;
    }

    Visitor& visitor()
    {
        Visitor& v = visitors[visitorPick.pick(rng)];
        if (rng.chance(20))
            v = newVisitor();
        return v;
    }

    Request& newRequest(Visitor& v)
    {
        Request& r = requests[requestNext++ % requests.size()];
        if (rng.chance(500))
            v.route = routes.pick(rng);
        r.route = v.route;
        const Route& route = kRoutes[r.route];
        r.customer = customerIds[v.user];
        r.path.clear();
        const PathIds ids = putRoutePath(r.path, route, r.customer);
        r.order = ids.order;
        r.sku = ids.sku;
        r.status = statusFor(route);
        r.ms = heavyTail(rng, route.ms);
        r.host = anyHost(kServices[route.service].hosts);
        r.thread = threads.pick(rng) + 1;
        r.trace.clear();
        putHex(r.trace, rng.next(), 16);
        return r;
    }

    std::uint64_t skuOf(const Request& r) { return r.sku != 0 ? r.sku : skus[products.pick(rng)]; }
    std::uint64_t orderOf(const Request& r) { return r.order != 0 ? r.order : orderCounter - rng.below(500); }

    // Mostly one of the last few requests the web tier passed on.
    const Request& recentRequest()
    {
        return requests[(requestNext + requests.size() - 1 - requestAge.pick(rng)) % requests.size()];
    }

    // The services log as a Spring application does by default: the level right-aligned,
    // the thread cut to 15 characters, the logger padded to 40, then the trace id.
    void javaPrefix(std::string& out, std::size_t service, std::uint64_t host, string_view level,
                    string_view thread, string_view trace, string_view logger)
    {
        const Service& s = kServices[service];
        prefix(out, s.host, service * s.hosts + host, s.name);
        out.append(5 - std::min<std::size_t>(5, level.size()), ' ');
        out += level;
        out += " 1 --- [";
        out += s.name;
        out += "] [";
        if (thread.size() > 15)
            thread.remove_prefix(thread.size() - 15);
        out.append(15 - thread.size(), ' ');
        out += thread;
        out += "] [";
        out += trace.empty() ? string_view("-") : trace;
        out += "] ";
        out += logger;
        out.append(40 - std::min<std::size_t>(40, logger.size()), ' ');
        out += " : ";
    }
    void javaPrefix(std::string& out, std::size_t service, string_view level, string_view thread, string_view logger)
    {
        javaPrefix(out, service, anyHost(kServices[service].hosts), level, thread, {}, logger);
    }
    // A line from a request's thread, with the trace id its logging context adds.
    void requestPrefix(std::string& out, std::size_t service, std::uint64_t host, std::uint64_t thread,
                       string_view trace, string_view level, string_view logger)
    {
        char name[32] = "http-nio-8080-exec-";
        const auto end = std::to_chars(name + 19, name + sizeof name, thread).ptr;
        javaPrefix(out, service, host, level, string_view(name, static_cast<std::size_t>(end - name)), trace, logger);
    }
    void requestPrefix(std::string& out, const Request& r, string_view level, string_view logger)
    {
        requestPrefix(out, kRoutes[r.route].service, r.host, r.thread, r.trace, level, logger);
    }
    // Another service called for the request: a host and thread of its own, the same trace.
    void calleePrefix(std::string& out, std::size_t service, const Request& r, string_view level, string_view logger)
    {
        requestPrefix(out, service, anyHost(kServices[service].hosts), threads.pick(rng) + 1, r.trace, level, logger);
    }

    struct PathIds {
        std::uint64_t order = 0;
        std::uint64_t sku = 0;
    };

    PathIds putRoutePath(std::string& out, const Route& route, std::uint64_t customer)
    {
        PathIds ids;
        const string_view path = route.path;
        const std::size_t hole = path.find("{}");
        if (hole == string_view::npos) {
            out += path;
            return ids;
        }
        out += path.substr(0, hole);
        if (path.find("orders/") != string_view::npos || path.find("payments/") != string_view::npos) {
            ids.order = orderCounter - rng.below(rng.chance(800) ? 400 : 90000);
            put(out, ids.order);
        } else if (path.find("products/") != string_view::npos || path.find("inventory/") != string_view::npos) {
            ids.sku = skus[products.pick(rng)];
            put(out, ids.sku);
        } else if (path.find("q=") != string_view::npos) {
            out += kSearchWords[searchWords.pick(rng)];
            if (rng.chance(400)) {
                out += '+';
                out += kSearchWords[searchWords.pick(rng)];
            }
            if (rng.chance(250)) {
                out += "&page=";
                put(out, rng.between(2, 9));
            }
        } else if (path.find("items/") != string_view::npos)
            put(out, rng.between(1, 40000000));
        else
            put(out, customer);
        out += path.substr(hole + 2);
        return ids;
    }

    std::uint64_t statusFor(const Route& route)
    {
        const std::uint64_t r = rng.below(1000);
        if (r < 930)
            return route.method == "POST" ? 201 : route.method == "DELETE" ? 204 : 200;
        if (r < 960)
            return route.method == "GET" ? 404 : 400;
        if (r < 978)
            return route.path.find("auth") != string_view::npos ? 401 : 409;
        if (r < 988)
            return 499;
        if (r < 995)
            return 500;
        return r < 998 ? 502 : 504;
    }

    void accessLine(std::string& out, const Visitor& v, string_view method, string_view path,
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
        putFixed(out, ms, 3);
        out += '\n';
    }

    // A request as the log tells it: what the service did for it, its own summary, and
    // last the web tier's access line once the response went out.
    void requestBundle(std::string& out)
    {
        Visitor& v = visitor();
        const Request& r = newRequest(v);
        // A route's handler does the same things in the same order; only how far it gets
        // before it answers varies.
        const std::uint64_t steps = 1 + rng.below(5);
        for (std::uint64_t i = 0; i < steps; ++i) {
            advanceClock(rng.below(r.ms / (steps + 1) + 1));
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

    void accessApi(std::string& out, const Visitor& v, const Request& r)
    {
        // A resource has about one size: the same path mostly answers the same bytes.
        const Route& route = kRoutes[r.route];
        std::uint64_t bytes = 0;
        if (r.status >= 300)
            bytes = 60 + r.status % 97;
        else if (route.bytes != 0) {
            std::uint64_t h = 0xCBF29CE484222325ull;
            for (char c : r.path)
                h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
            bytes = route.bytes / 2 + h % route.bytes;
            if (route.method != "GET" || rng.chance(150))
                bytes += rng.below(route.bytes / 4 + 1);
        }
        accessLine(out, v, kRoutes[r.route].method, r.path, r.status, bytes, r.ms + rng.below(3));
    }

    // A page's assets come in a burst from one browser.
    void accessStatic(std::string& out)
    {
        const Visitor& v = visitor();
        const std::uint64_t files = 1 + rng.below(5);
        for (std::uint64_t i = 0; i < files; ++i) {
            if (i > 0)
                advanceClock(rng.below(6));
            staticFile(out, v);
        }
    }

    void staticFile(std::string& out, const Visitor& v)
    {
        std::string path;
        std::uint64_t size = 0;  // a file has one size, whoever asks for it
        if (rng.chance(300)) {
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
        accessLine(out, v, "GET", path, notModified ? 304 : 200, notModified ? 0 : size, rng.below(2));
    }

    // A load balancer checks every service through one web host in one round.
    void healthCheck(std::string& out)
    {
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
            put(out, rng.below(4));
            out += '\n';
        }
    }

    void appRequestDone(std::string& out, const Request& r)
    {
        const Route& route = kRoutes[r.route];
        requestPrefix(out, r, "INFO", "c.e.s.common.web.RequestLogFilter");
        out += "completed method=";
        out += route.method;
        out += " path=";
        out += r.path;
        out += " status=";
        put(out, r.status);
        out += " duration_ms=";
        put(out, r.ms);
        out += " customer=";
        put(out, r.customer);
        out += '\n';
    }

    void cacheLookup(std::string& out, const Request& r, std::uint64_t which)
    {
        requestPrefix(out, r, "DEBUG", "c.e.s.common.cache.TieredCache");
        static constexpr std::array<string_view, 4> kKinds{"product:", "customer:", "cart:", "price:"};
        const std::size_t kind = which % kKinds.size();
        const bool hit = rng.chance(820);
        out += hit ? "cache hit key=" : "cache miss key=";
        out += kKinds[kind];
        put(out, kind == 0 || kind == 3 ? skuOf(r) : r.customer);
        if (hit) {
            out += " tier=";
            out += rng.chance(700) ? "local" : "redis";
        } else {
            out += " loaded_in=";
            put(out, heavyTail(rng, 6));
            out += "ms";
        }
        out += '\n';
    }

    void sqlTiming(std::string& out, const Request& r, std::uint64_t which)
    {
        requestPrefix(out, r, "DEBUG", "c.e.s.common.db.QueryTimer");
        out += "query took ";
        putFixed(out, heavyTail(rng, 2400), 3);
        out += " ms rows=";
        put(out, rng.chance(600) ? 1 : rng.below(60));
        out += " sql=\"";
        out += kStatements[which % kStatements.size()];
        out += "\"\n";
    }

    void httpClientCall(std::string& out, const Request& r, bool retry, std::uint64_t which)
    {
        static constexpr std::array<string_view, 5> kTargets{
            "https://inventory.internal:8443/v2/items/", "https://pricing.internal:8443/v1/prices/",
            "https://payments.internal:9000/v3/payments/", "https://search.internal:9200/products/_doc/",
            "https://tax.internal:8080/v1/regions/"};
        const std::size_t target = which % kTargets.size();
        const std::uint64_t id = target == 2 ? orderOf(r) : skuOf(r);
        if (!retry) {
            requestPrefix(out, r, "INFO", "c.e.s.common.http.ResilientClient");
            out += "GET ";
            out += kTargets[target];
            put(out, id);
            out += " -> 200 in ";
            put(out, heavyTail(rng, 22));
            out += " ms\n";
            return;
        }
        // One failing call logs each attempt, with the back-off growing.
        static constexpr std::array<string_view, 4> kFailures{
            "connect timed out after 2000 ms", "read timed out after 5000 ms", "HTTP 503 Service Unavailable",
            "connection reset by peer"};
        const string_view failure = rng.of(kFailures);
        const std::uint64_t attempts = 1 + rng.below(4);
        for (std::uint64_t attempt = 1; attempt <= attempts; ++attempt) {
            const std::uint64_t backoff = (std::uint64_t{100} << attempt) + rng.below(100);
            requestPrefix(out, r, "WARN", "c.e.s.common.http.ResilientClient");
            out += "call to ";
            out += kTargets[target];
            put(out, id);
            out += " failed (";
            out += failure;
            out += "), retrying in ";
            put(out, backoff);
            out += " ms (attempt ";
            put(out, attempt);
            out += "/5)\n";
            advanceClock(backoff + rng.below(40));
        }
    }

    void sessionCheck(std::string& out)
    {
        const Request& r = recentRequest();
        calleePrefix(out, 2, r, "INFO", "c.e.s.accounts.auth.SessionService");
        static constexpr std::array<string_view, 3> kActions{"session validated", "session refreshed",
                                                             "session validated"};
        out += rng.of(kActions);
        out += " session=";
        out += sessions[rng.below(sessions.size())];
        out += " customer=";
        put(out, r.customer);
        out += " expires_in=";
        put(out, rng.between(60, 3600));
        out += "s\n";
    }

    void kafkaCommit(std::string& out)
    {
        const std::size_t service = rng.below(kServices.size());
        const Service& s = kServices[service];
        static constexpr std::array<string_view, 4> kThreads{"ntainer#0-0-C-1", "ntainer#0-1-C-1", "ntainer#0-2-C-1",
                                                             "ntainer#0-3-C-1"};
        // A consumer commits all the partitions it holds at once.
        const std::uint64_t host = anyHost(s.hosts);
        const string_view thread = rng.of(kThreads);
        const std::uint64_t first = rng.below(12);
        const std::uint64_t partitions = 1 + rng.below(4);
        for (std::uint64_t p = 0; p < partitions; ++p) {
            javaPrefix(out, service, host, "INFO", thread, {}, "o.a.k.c.c.internals.ConsumerCoordinator");
            kafkaOffset += rng.between(20, 400);
            out += "[Consumer clientId=";
            out += s.name;
            out += "-consumer, groupId=";
            out += s.name;
            out += "-events] Committed offset ";
            put(out, kafkaOffset + rng.below(50000));
            out += " for partition ";
            out += s.name;
            out += "-events-";
            put(out, (first + p * 3) % 12);
            out += '\n';
        }
    }

    void gcPause(std::string& out)
    {
        const std::size_t service = rng.below(kServices.size());
        const Service& s = kServices[service];
        prefix(out, s.host, service * s.hosts + anyHost(s.hosts), s.name);
        const std::uint64_t before = rng.between(900, 1900);
        const std::uint64_t after = rng.between(180, 420);
        out += "[gc] GC(";
        put(out, gcCount++);
        out += rng.chance(900) ? ") Pause Young (Normal) (G1 Evacuation Pause) " : ") Pause Young (Concurrent Start) (G1 Humongous Allocation) ";
        put(out, before);
        out += "M->";
        put(out, after);
        out += "M(2048M) ";
        putFixed(out, heavyTail(rng, 8500), 3);
        out += "ms\n";
    }

    void metricsFlush(std::string& out)
    {
        javaPrefix(out, rng.below(kServices.size()), "INFO", "trics-publisher", "i.m.statsd.StatsdMeterRegistry");
        out += "flushed ";
        put(out, rng.between(180, 260));
        out += " meters to statsd.internal:8125 in ";
        put(out, heavyTail(rng, 3));
        out += " ms\n";
    }

    void poolStats(std::string& out)
    {
        javaPrefix(out, rng.below(kServices.size()), "DEBUG", "l-1 housekeeper", "com.zaxxer.hikari.pool.HikariPool");
        const std::uint64_t active = rng.chance(900) ? rng.below(6) : rng.between(6, 20);
        out += "HikariPool-1 - Pool stats (total=20, active=";
        put(out, active);
        out += ", idle=";
        put(out, 20 - active);
        out += ", waiting=";
        put(out, active == 20 ? rng.below(9) : 0);
        out += ")\n";
    }

    void paymentCaptured(std::string& out)
    {
        prefix(out, "pay", anyHost(2), "payments-worker");
        out += "INFO payments.capture: captured order=";
        put(out, orderCounter - rng.below(300));
        out += " amount=";
        putFixed(out, heavyTail(rng, 6400), 2);
        out += rng.chance(800) ? " EUR" : " GBP";
        out += " provider=";
        out += rng.chance(700) ? "payco" : "cardly";
        out += " ref=";
        putHex(out, rng.next(), 16);
        out += " took=";
        put(out, heavyTail(rng, 420));
        out += "ms\n";
    }

    void postgresPrefix(std::string& out, std::uint64_t host)
    {
        prefix(out, "db", host, "postgres");
        out += '[';
        put(out, pgLine++);
        out += "-1] user=shop_app,db=shop,app=";
        out += kServices[rng.below(kServices.size())].name;
        out += ' ';
    }

    void postgresDuration(std::string& out)
    {
        postgresPrefix(out, anyHost(3));
        out += "LOG:  duration: ";
        putFixed(out, heavyTail(rng, 600), 3);
        out += " ms  execute <unnamed>: ";
        out += kStatements[statements.pick(rng)];
        out += '\n';
    }

    void featureFlag(std::string& out, const Request& r, std::uint64_t which)
    {
        static constexpr std::array<string_view, 6> kFlags{"new-checkout-flow", "search-v2-ranking",
                                                           "free-shipping-banner", "one-click-reorder",
                                                           "recommendations-ml", "address-autocomplete"};
        requestPrefix(out, r, "DEBUG", "c.e.s.common.flags.FlagEvaluator");
        out += "flag=";
        out += kFlags[which % kFlags.size()];
        out += " customer=";
        put(out, r.customer);
        out += rng.chance(300) ? " variant=on" : " variant=off";
        out += " rule=percentage_rollout\n";
    }

    void slowQuery(std::string& out)
    {
        requestPrefix(out, recentRequest(), "WARN", "c.e.s.common.db.QueryTimer");
        out += "slow query: ";
        put(out, heavyTail(rng, 1400));
        out += " ms (threshold 500 ms) sql=\"";
        out += kStatements[statements.pick(rng)];
        out += "\"\n";
    }

    void loginOk(std::string& out)
    {
        calleePrefix(out, 2, recentRequest(), "INFO", "c.e.s.accounts.auth.LoginService");
        const std::size_t u = user();
        std::string session = uuid(rng);
        out += "login succeeded user=";
        out += userNames[u];
        out += " customer=";
        put(out, customerIds[u]);
        out += " ip=";
        putIp(out, clientIps[clients.pick(rng)]);
        out += " method=";
        out += rng.chance(800) ? "password" : "oauth:social";
        out += " session=";
        out += session;
        out += '\n';
        sessions[rng.below(sessions.size())] = std::move(session);
    }

    void loginFailed(std::string& out)
    {
        calleePrefix(out, 2, recentRequest(), "WARN", "c.e.s.accounts.auth.LoginService");
        out += "login failed user=";
        out += rng.chance(850) ? string_view(userNames[user()]) : string_view("admin");
        out += " ip=";
        putIp(out, clientIps[clients.pick(rng)]);
        out += rng.chance(700) ? " reason=bad_credentials attempts=" : " reason=account_locked attempts=";
        put(out, rng.between(1, 6));
        out += '\n';
    }

    void systemdUnit(std::string& out)
    {
        static constexpr std::array<string_view, 4> kHostKinds{"web", "app", "db", "batch"};
        const std::size_t kind = rng.below(kHostKinds.size());
        const std::uint64_t host = anyHost(kind == 1 ? 8 : kind == 3 ? 2 : 3);
        const std::uint64_t r = rng.below(6);
        if (r < 2) {
            prefix(out, kHostKinds[kind], host, "systemd-logind");
            out += r == 0 ? "New session " : "Removed session ";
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

    void cronCommand(std::string& out)
    {
        static constexpr std::array<string_view, 5> kJobs{
            "(root) CMD (/usr/local/bin/backup-db --incremental --target s3://shop-backups/db)",
            "(root) CMD (   cd / && run-parts --report /etc/cron.hourly)",
            "(deploy) CMD (/srv/jobs/bin/export-feed --format=csv --out /var/lib/feeds/products.csv)",
            "(root) CMD (test -x /usr/sbin/anacron || ( cd / && run-parts --report /etc/cron.daily ))",
            "(www-data) CMD (php /srv/legacy/cron.php >/dev/null 2>&1)"};
        cronPid += rng.between(3, 400);
        const std::uint64_t host = anyHost(2);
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

    void sshdAccepted(std::string& out)
    {
        static constexpr std::array<string_view, 3> kHostKinds{"web", "app", "batch"};
        prefix(out, rng.of(kHostKinds), anyHost(2), "sshd");
        out += "Accepted publickey for deploy from 10.8.";
        put(out, rng.below(4));
        out += '.';
        put(out, rng.between(2, 40));
        out += " port ";
        put(out, rng.between(32768, 60999));
        out += " ssh2: ED25519 SHA256:";
        static constexpr std::array<string_view, 3> kKeys{"q8ZJr2mS0bT1xY7vN4cWkH6pLdE9uF3aG5iO0sRzQwA",
                                                          "Vb2nX9kL4tR7yQ1mW8cZ3hJ6pD0sF5gA2eU9iO4rTxE",
                                                          "Hk3Zp7QmN1xW9cV4bR6tY2uL8sD0fG5jA3eI7oK1nMq"};
        out += rng.of(kKeys);
        out += '\n';
    }

    void rateLimited(std::string& out)
    {
        prefix(out, "web", anyHost(3), "nginx");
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
        out += " limiting requests, excess: ";
        putFixed(out, rng.between(1000, 20000), 3);
        out += " by zone \"api\", client: ";
        putIp(out, clientIps[clients.pick(rng)]);
        out += ", server: shop.example.com, request: \"GET /api/v1/search?q=";
        out += kSearchWords[searchWords.pick(rng)];
        out += " HTTP/2.0\", host: \"shop.example.com\"\n";
    }

    void objectUploaded(std::string& out)
    {
        prefix(out, "batch", anyHost(2), "feed-exporter");
        out += "INFO uploaded s3://shop-exports/feeds/";
        out += isoDate;
        out += "/products-";
        putHex(out, rng.next(), 12);
        out += ".csv.gz size=";
        put(out, heavyTail(rng, 2400000));
        out += " parts=";
        put(out, rng.between(1, 6));
        out += " in ";
        put(out, heavyTail(rng, 900));
        out += "ms\n";
    }

    void mailSent(std::string& out)
    {
        static constexpr std::array<string_view, 4> kTemplates{"order_confirmation", "shipping_update",
                                                               "password_reset", "cart_reminder"};
        prefix(out, "batch", anyHost(2), "mailer");
        out += "INFO mail.sender: sent template=";
        out += rng.of(kTemplates);
        out += " to=";
        out += userNames[user()];
        out += "@example.org message_id=<";
        putHex(out, rng.next(), 16);
        out += ".";
        put(out, clockMs / 1000);
        out += "@mail.shop.example.com> smtp_ms=";
        put(out, heavyTail(rng, 120));
        out += '\n';
    }

    void jobFinished(std::string& out)
    {
        static constexpr std::array<string_view, 5> kJobs{"reindex-products", "expire-carts", "send-reminders",
                                                          "rollup-metrics-5m", "sync-inventory"};
        prefix(out, "batch", anyHost(2), "scheduler");
        out += "INFO jobs.runner: job ";
        out += rng.of(kJobs);
        out += " run=";
        put(out, rng.between(100000, 999999));
        out += rng.chance(960) ? " finished status=success" : " finished status=failed exit=1";
        out += " duration=";
        putFixed(out, heavyTail(rng, 4200), 3);
        out += "s items=";
        put(out, heavyTail(rng, 3000));
        out += '\n';
    }

    void websocketEvent(std::string& out)
    {
        const Request& r = recentRequest();
        calleePrefix(out, 3, r, "INFO", "c.e.s.cart.live.CartSocketHandler");
        const bool open = rng.chance(550);
        out += open ? "websocket opened id=" : "websocket closed id=";
        putHex(out, rng.next(), 8);
        out += " customer=";
        put(out, r.customer);
        if (!open) {
            out += " code=";
            out += rng.chance(800) ? "1000" : "1006";
            out += " lifetime=";
            put(out, heavyTail(rng, 90));
            out += 's';
        }
        out += '\n';
    }

    void upstreamTimeout(std::string& out)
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
        std::string path;
        putRoutePath(path, route, customerIds[v.user]);
        out += route.method;
        out += ' ';
        out += path;
        out += " HTTP/2.0\", upstream: \"http://10.0.1.";
        put(out, 10 + route.service * 3 + rng.below(3));
        out += ":8080";
        out += path;
        out += "\", host: \"shop.example.com\"\n";
    }

    void javaException(std::string& out)
    {
        const Request& r = recentRequest();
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
        put(out, kind == 0 ? orderCounter - rng.below(200) : r.customer);
        out += '\n';
        // 5-30 frames: the service's own, then the framework's down to Thread.run.
        const std::size_t frames = 5 + rng.below(rng.chance(500) ? 14 : 26);
        const auto& own = kServiceFrames[service];
        const std::size_t ownCount = std::min<std::size_t>(own.size() - rng.below(3), frames - 1);
        const std::size_t firstOwn = own.size() - ownCount;
        for (std::size_t i = firstOwn; i < own.size(); ++i) {
            out += "\tat ";
            out += own[i];
            out += '\n';
        }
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
            put(out, frames - 1);
            out += " more\n";
        }
    }

    void chronySource(std::string& out)
    {
        static constexpr std::array<string_view, 3> kHostKinds{"web", "app", "db"};
        prefix(out, rng.of(kHostKinds), anyHost(3), "chronyd");
        if (rng.chance(500)) {
            out += "Selected source 10.0.0.";
            put(out, 123 + rng.below(2));
            out += " (ntp";
            put(out, 1 + rng.below(2));
            out += ".internal)\n";
        } else {
            out += "System clock wrong by ";
            putFixed(out, rng.between(1, 90000), 6);
            out += " seconds\n";
        }
    }

    void tlsHandshake(std::string& out)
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

    void configReload(std::string& out)
    {
        javaPrefix(out, rng.below(kServices.size()), "INFO", " config-watcher", "c.e.s.common.config.RemoteConfig");
        out += "reloaded configuration version=";
        put(out, 3000 + clockMs / 3600000 % 1000);
        out += " keys=";
        put(out, rng.between(140, 160));
        out += " changed=";
        put(out, rng.below(4));
        out += '\n';
    }

    void pythonTraceback(std::string& out)
    {
        prefix(out, "pay", anyHost(2), "payments-worker");
        const std::string task = uuid(rng);
        out += "ERROR celery.app.trace: Task app.tasks.capture_payment[";
        out += task;
        out += "] raised unexpected: ReadTimeout(ReadTimeoutError(\"HTTPSConnectionPool(host='api.psp.example.net', port=443): Read timed out. (read timeout=10)\"))\n";
        out += "Traceback (most recent call last):\n";
        const std::size_t frames = 5 + rng.below(kPythonFrames.size() - 4);
        // The task's entry and then the innermost frames, as a shorter chain would show.
        for (std::size_t i = 0; i < frames; ++i) {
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

    void diskUsage(std::string& out)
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

    void postgresDeadlock(std::string& out)
    {
        const std::uint64_t host = anyHost(3);
        const std::uint64_t a = rng.between(20000, 60000);
        const std::uint64_t b = a + rng.between(1, 900);
        const std::uint64_t xa = rng.between(90000000, 99999999);
        const std::uint64_t xb = xa + rng.between(1, 300);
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

    void kernelMessage(std::string& out)
    {
        static constexpr std::array<string_view, 3> kHostKinds{"web", "app", "db"};
        prefix(out, rng.of(kHostKinds), anyHost(3), "kernel", false);
        out += '[';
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

    void serviceStarted(std::string& out)
    {
        const std::size_t service = rng.below(kServices.size());
        std::string logger = "c.e.s.";
        logger += kServices[service].name;
        logger += ".Application";
        javaPrefix(out, service, "INFO", "main", logger);
        out += "Started Application in ";
        putFixed(out, rng.between(9000, 24000), 3);
        out += " seconds (process running for ";
        putFixed(out, rng.between(24000, 30000), 3);
        out += ")\n";
    }

    void oomKill(std::string& out)
    {
        prefix(out, "app", anyHost(8), "kernel", false);
        out += "Out of memory: Killed process ";
        put(out, rng.between(1000, 60000));
        out += " (java) total-vm:";
        put(out, rng.between(6000000, 9000000));
        out += "kB, anon-rss:";
        put(out, rng.between(3000000, 4200000));
        out += "kB, file-rss:0kB, shmem-rss:0kB, UID:1001 pgtables:";
        put(out, rng.between(8000, 12000));
        out += "kB oom_score_adj:0\n";
    }

    void entry(std::string& out)
    {
        advanceClock();
        if (rng.chance(30))
            ++orderCounter;
        switch (templates.pick(rng)) {
        case AccessApi: requestBundle(out); break;
        case AppRequestDone: appRequestDone(out, recentRequest()); break;
        case CacheLookup: cacheLookup(out, recentRequest(), rng.next()); break;
        case SqlTiming: sqlTiming(out, recentRequest(), statements.pick(rng)); break;
        case AccessStatic: accessStatic(out); break;
        case HttpClientCall: httpClientCall(out, recentRequest(), false, rng.next()); break;
        case SessionCheck: sessionCheck(out); break;
        case HealthCheck: healthCheck(out); break;
        case KafkaCommit: kafkaCommit(out); break;
        case GcPause: gcPause(out); break;
        case MetricsFlush: metricsFlush(out); break;
        case PoolStats: poolStats(out); break;
        case PaymentCaptured: paymentCaptured(out); break;
        case PostgresDuration: postgresDuration(out); break;
        case FeatureFlag: featureFlag(out, recentRequest(), rng.next()); break;
        case SlowQuery: slowQuery(out); break;
        case HttpClientRetry: httpClientCall(out, recentRequest(), true, rng.next()); break;
        case LoginOk: loginOk(out); break;
        case SystemdUnit: systemdUnit(out); break;
        case CronCommand: cronCommand(out); break;
        case SshdAccepted: sshdAccepted(out); break;
        case LoginFailed: loginFailed(out); break;
        case RateLimited: rateLimited(out); break;
        case ObjectUploaded: objectUploaded(out); break;
        case MailSent: mailSent(out); break;
        case JobFinished: jobFinished(out); break;
        case WebsocketEvent: websocketEvent(out); break;
        case UpstreamTimeout: upstreamTimeout(out); break;
        case JavaException: javaException(out); break;
        case ChronySource: chronySource(out); break;
        case TlsHandshake: tlsHandshake(out); break;
        case ConfigReload: configReload(out); break;
        case PythonTraceback: pythonTraceback(out); break;
        case DiskUsage: diskUsage(out); break;
        case PostgresDeadlock: postgresDeadlock(out); break;
        case KernelMessage: kernelMessage(out); break;
        case ServiceStarted: serviceStarted(out); break;
        default: oomKill(out); break;
        }
    }
};

RealisticLogGenerator::RealisticLogGenerator(std::uint64_t seed) : state_(std::make_unique<State>(seed)) {}
RealisticLogGenerator::~RealisticLogGenerator() = default;
RealisticLogGenerator::RealisticLogGenerator(RealisticLogGenerator&&) noexcept = default;
RealisticLogGenerator& RealisticLogGenerator::operator=(RealisticLogGenerator&&) noexcept = default;

void RealisticLogGenerator::appendEntries(std::string& out, std::size_t bytes)
{
    const std::size_t goal = out.size() + bytes;
    while (out.size() < goal)
        state_->entry(out);
}

std::string realisticLog(std::size_t bytes, std::uint64_t seed)
{
    std::string out;
    out.reserve(bytes + 4096);
    RealisticLogGenerator(seed).appendEntries(out, bytes);
    return out;
}

void writeRealisticLogFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path);
    RealisticLogGenerator gen(seed);
    std::string block;
    std::uint64_t written = 0;
    while (written < bytes) {
        block.clear();
        gen.appendEntries(block, static_cast<std::size_t>(std::min<std::uint64_t>(bytes - written, 4u << 20)));
        if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
            std::fclose(f);
            throw std::runtime_error("cannot write " + path);
        }
        written += block.size();
    }
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace lorvane::bench
