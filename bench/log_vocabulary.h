/*
 * Holds the fixed text that the log generator picks from, as constexpr tables without any logic. A
 * route carries a service number, and that number selects the matching entry among the services,
 * the controller loggers and the service frames, so those three tables must keep the same order.
 * The access lines and traces append entries as they stand, without escaping. Array sizes are
 * written out: one entry too many does not compile, but one too few compiles and leaves an empty
 * view or a zeroed record at the end.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The names, addresses, routes, statements and frames the realistic log draws on.
namespace lorvane::bench::detail {

// The index is the month number less one, so kMonths[2] is "Mar". The names are fixed English
// abbreviations and do not depend on the locale.
inline constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Lower-case ASCII letters only, so a name can stand in a login field or before the @ of a mail
// address without quoting.
inline constexpr std::array<std::string_view, 48> kFirstNames{
    "anna", "ben", "carla", "david", "elena", "felix", "greta", "hugo", "irene", "jonas", "karin", "lukas",
    "maria", "nils", "olga", "paul", "quentin", "rosa", "stefan", "tara", "ulrich", "vera", "walter", "xenia",
    "yusuf", "zoe", "amir", "bianca", "chen", "dmitri", "emma", "farid", "gustav", "hana", "ivan", "julia",
    "kenji", "lea", "mateo", "nora", "oscar", "priya", "rafael", "sofia", "tomas", "uma", "viktor", "wei"};

// accessLine looks an entry up by the visitor's agent number, which must therefore stay below the
// size of this table, and writes it between double quotes. An entry with a double quote in it
// would end the field early. Browsers, the shop's own app, scripts and a crawler are mixed so that
// the field varies in length and shape.
inline constexpr std::array<std::string_view, 14> kUserAgents{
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

// rateLimited puts a word straight into a query string, so each entry has to be URL-encoded
// already: "size+42" stands for two words with a space between them. A raw space would split the
// logged request into too many parts. The picker that chooses a word must only return indexes
// below this table's size.
inline constexpr std::array<std::string_view, 40> kSearchWords{
    "shoes", "jacket", "running", "wool", "socks", "kids", "winter", "boots", "rain", "coat", "black", "linen",
    "shirt", "sale", "leather", "bag", "backpack", "hiking", "trail", "cotton", "hoodie", "green", "size+42",
    "waterproof", "gloves", "scarf", "summer", "dress", "sandals", "belt", "cap", "vintage", "denim", "slim",
    "organic", "gift", "blue", "merino", "sneakers", "vest"};

// The position matters as well as the text: staticFile derives the size of a file from its index.
// Index 0 gives 2400 bytes, index 1 gives 51011 and index 2 gives 196844, so reordering the
// entries gives the same paths other sizes.
inline constexpr std::array<std::string_view, 6> kStaticAssets{
    "/static/js/app.4f9c2e1b.js", "/static/js/vendor.a81d77c0.js", "/static/css/main.0b3e9f12.css",
    "/static/fonts/inter-var.woff2", "/static/js/checkout.e5c1a903.js", "/static/img/logo.svg"};

// The last entry is what an access log prints when the browser sent no Referer header. The field
// is quoted all the same.
inline constexpr std::array<std::string_view, 4> kReferers{
    "https://shop.example.com/", "https://shop.example.com/cart", "https://www.google.com/", "-"};

// One backend service. Its position in kServices is the number that Route::service refers to.
struct Service {
    // Also the first path segment of the health check, as in "GET /orders/actuator/health", so it
    // must be fit for a URL.
    std::string_view name;
    std::string_view host;  // host name prefix: <host>-01 ...
    // How many hosts carry the prefix; with 2 the numbering ends at -02.
    std::uint64_t hosts;
};

// The Java services behind the web tier.
inline constexpr std::array<Service, 4> kServices{{
    {"orders", "app", 2},
    {"catalog", "app", 2},
    {"accounts", "app", 2},
    {"cart", "app", 2},
}};

// One endpoint with the figures that its requests are modelled on. The numbers are typical values
// that the generator varies, not limits.
struct Route {
    std::string_view method;
    // Holds at most one placeholder in the present entries. Query strings are part of the path and
    // are logged with it.
    std::string_view path;  // {} is replaced by an id
    // Index into kServices, kControllerLoggers and kServiceFrames. Nothing checks it when the
    // table is compiled, so a new route needs a number that exists in all three.
    std::uint64_t service;
    // accessApi spreads successful answers from half of this to just under one and a half times
    // it: 2300 gives 1150 to 3449 before any extra variation. Zero means an empty body and skips
    // that calculation, which would otherwise divide by zero.
    std::uint64_t bytes;  // typical response size
    // In milliseconds, like the durations that accessLine takes.
    std::uint64_t ms;     // typical upstream time
};

// The order of the entries has effects beyond the lookup. requestBundle computes a handler's
// sequence of steps from the route's index, so inserting or moving an entry changes what the later
// routes appear to do. The service number does not always follow from the path: inventory belongs
// to catalog (1), and both token requests and customer data belong to accounts (2), while payment
// capture belongs to orders (0). The DELETE route is the one with an empty body.
inline constexpr std::array<Route, 14> kRoutes{{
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

// Parameters stay as numbered placeholders, the way PostgreSQL writes them, so the text of a
// statement is the same on each use and only the values around it can differ. Reads, inserts,
// updates and deletes are mixed, with lengths far enough apart to vary the lines. One entry
// contains single quotes, which matters to code that would wrap a statement in them.
inline constexpr std::array<std::string_view, 12> kStatements{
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
inline constexpr std::array<std::string_view, 26> kFrameworkFrames{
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
inline constexpr std::array<std::array<std::string_view, 6>, 4> kServiceFrames{{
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

// In the order of kServices. Each name is the class from the last frame of the same row in
// kServiceFrames, with the leading packages cut to one letter:
// com.example.shop.cart.api.CartController becomes c.e.s.cart.api.CartController. Change the two
// together, or the error line and the trace under it will name different controllers.
inline constexpr std::array<std::string_view, 4> kControllerLoggers{
    "c.e.s.orders.api.OrderController", "c.e.s.catalog.api.ProductController",
    "c.e.s.accounts.api.CustomerController", "c.e.s.cart.api.CartController"};

// One level of a Python traceback, which pythonTraceback prints as two lines: the location, then
// the source text.
struct PyFrame {
    // Printed between double quotes, so the path must not contain one.
    std::string_view file;
    std::uint64_t line;
    // The bare function name, without class or module, as Python prints it after "in".
    std::string_view function;
    // The source line without its indentation, since the writer puts four spaces in front. It may
    // be an unfinished statement, such as "response = self._make_request(", because a traceback
    // can show just one line of a longer call.
    std::string_view code;
};

// Outermost call first, the reverse of the Java lists, because Python prints the most recent call
// last. pythonTraceback always shows the first two entries and fills up from the end, so the
// worker's entry must stay in front and the socket read at the back. The application's own frames
// in the middle are the first to go: capture_payment, at index 2, appears only when all 14 are
// printed. At least five entries are needed, since the frame count is drawn as 5 plus a number
// below size - 4.
inline constexpr std::array<PyFrame, 14> kPythonFrames{{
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

} // namespace lorvane::bench::detail
