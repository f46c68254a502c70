/*
 * Supplies the raw texts for log lines and stack traces as constant tables, each handed out by a
 * small function as a pointer with a count. An entry carries no level, so the function a caller
 * picks decides the severity, while the name lists at the end give the words for {C}, {queue},
 * {region} and {host}. Nothing here expands a placeholder or checks an entry, so a mistyped one
 * reaches the caller as it stands. The tables are fixed before any code runs and last for the
 * whole program, so the functions can be called in any order, and the returned pointers must not
 * be freed.
 */
#include "LogTemplates.h"

#include <iterator>

namespace {

// The part before "|" is a comma-separated process list without spaces, as in
// "DbPool,OrderService". NotificationService has no entry here, so a choice narrowed to that
// process comes out empty at this level. A placeholder may occur twice in one text, as {n} does in
// the schema version line.
const char* const FATAL[] = {
    "DbPool|Connection pool {hex} exhausted, {n} threads blocked, shutting down",
    "OrderService|Unrecoverable state in {C} ledger, partition {n} marked corrupt",
    "Gateway|Out of memory while buffering response of {size} bytes",
    "Scheduler|Scheduler thread pool terminated unexpectedly after {N} jobs",
    "AuthService|Signing key store unreadable, refusing to issue tokens",
    "PaymentService|Settlement journal checksum mismatch at offset {N}",
    "InventoryService|Lost quorum: {n} of 5 replicas unreachable",
    "DbPool,OrderService|Schema version {n} does not match expected {n}, aborting",
};

// Adjacent literals join into one entry: the "Failed to persist" text runs over two source lines,
// and a comma between them would turn "{n}" into an entry of its own without a "|". Names multiply
// the distinct texts: "Could not load {C} {order} ... from {host}" has 6 entities and 6 hosts, so
// 36 variants remain even when digits are ignored. The name ERROR clashes with a macro in the
// Windows headers, so those must not be included above this table.
const char* const ERROR[] = {
    "AuthService|Login failed for user {user} from {ip}: invalid credentials",
    "AuthService|Token validation failed for session {hex}: signature mismatch",
    "AuthService,Gateway|Refresh token expired for user {user} ({ms} ms past deadline)",
    "AuthService|LDAP bind to {ip}:{port} failed after {n} attempts",
    "OrderService|Failed to persist {C} {order} to queue {queue}: constraint violation on column "
    "{n}",
    "OrderService|Could not load {C} {order} for user {user} from {host}",
    "OrderService,PaymentService|Payment for {C} {order} declined by provider, code {n}",
    "OrderService|Timeout waiting for {C} lock {hex} after {ms} ms",
    "Gateway|Upstream {ip}:{port} in {region} returned HTTP 502 for /api/v2/{C}s/{N}",
    "Gateway|Request {hex} to /api/v2/{C}s failed: connection reset by peer",
    "Gateway|Read timeout after {ms} ms from upstream {ip}:{port} in {region}",
    "Gateway|TLS handshake with {ip} failed: certificate expired {n} days ago",
    "Scheduler|Job {C}-cleanup-{n} failed after {ms} ms, will retry in {n} s",
    "Scheduler|Missed trigger for job report-{n}, late by {ms} ms",
    "Scheduler,DbPool|Could not acquire lease {hex} for job {N}",
    "DbPool|Query on {C}s at {host} took {ms} ms and was cancelled (limit {ms} ms)",
    "DbPool|Connection {n} to {ip}:{port} ({region}) broken, evicting from pool",
    "DbPool|Deadlock detected on table {C}s at {host}, transaction {N} rolled back",
    "DbPool,OrderService|Connection is not available, request timed out after {ms} ms",
    "PaymentService|Card authorisation for {C} {order} failed: issuer in {region} unavailable",
    "PaymentService|Refund {N} for user {user} rejected: amount {N} exceeds capture",
    "NotificationService|Failed to send email to user {user}: SMTP {ip} said 451",
    "NotificationService|Push to device {hex} failed, {n} retries left",
    "InventoryService|Stock for item {N} went negative ({n}) after {C} {order}",
    "InventoryService|Sync with warehouse {n} in {region} failed: timeout after {ms} ms",
    "Gateway,AuthService|Rate limiter store unreachable at {ip}:{port}",
    "OrderService|Message on queue {queue} could not be deserialised, offset {N}",
    "NotificationService,Scheduler|Queue {queue} consumer crashed, restart {n}",
    "PaymentService,Gateway|Webhook from {ip} rejected: bad signature for {C} {order}",
    "InventoryService,OrderService|Reservation {hex} for {C} {order} not found",
};

// Units stand in the text and not in the value: "{pct}%", "{ms} ms" and "{size} bytes" need a bare
// number. As in the two tables above, ids use {hex}, whose letters stay fixed, so these lines
// still merge when only their digits differ.
const char* const WARN[] = {
    "AuthService|Password for user {user} expires in {n} days",
    "AuthService|Unusual login location for user {user}: {ip}",
    "AuthService,Gateway|Token for session {hex} used from new address {ip}",
    "OrderService|{C} {order} took {ms} ms to validate on {host} (threshold {ms} ms)",
    "OrderService|Retrying save of {C} {order} [attempt {n}]",
    "OrderService|Duplicate submit of {C} {order} by user {user} ignored",
    "Gateway|Slow response from {ip}:{port} in {region}: {ms} ms for /api/v2/{C}s",
    "Gateway|Client {ip} exceeded rate limit: {n} requests in {n} s",
    "Gateway|Request body of {size} bytes truncated to {size}",
    "Gateway|Deprecated endpoint /api/v1/{C}s called by {ip}",
    "Scheduler|Job {C}-export-{n} is running {ms} ms longer than usual",
    "Scheduler|Clock drift of {ms} ms detected against {ip}",
    "Scheduler,DbPool|Lease {hex} renewed late by {ms} ms",
    "DbPool|Pool usage at {pct}% ({n} of {n} connections busy)",
    "DbPool|Slow query on {C}s at {host}: {ms} ms, {N} rows scanned",
    "DbPool|Connection {n} idle for {N} ms, validating",
    "DbPool,InventoryService|Replica lag {ms} ms on {ip}:{port} in {region}",
    "PaymentService|Provider latency {ms} ms in {region} for {C} {order}, switching route {n}",
    "PaymentService|Currency rate table is {n} minutes old",
    "NotificationService|Email queue {queue} backlog at {N} messages",
    "NotificationService|Template {C}-receipt-v{n} missing locale, using default",
    "InventoryService|Low stock for item {N}: {n} left",
    "InventoryService|Warehouse {n} in {region} answered in {ms} ms (timeout {ms} ms)",
    "OrderService,PaymentService|{C} {order} left pending on queue {queue} for {N} s",
    "Gateway,NotificationService|Circuit breaker for {ip}:{port} half-open after {ms} ms",
    "OrderService|Queue {queue} consumer lag {N} messages",
    "AuthService|Cache miss rate {pct}% for user sessions",
    "DbPool|GC pause of {ms} ms on connection keeper",
    "Gateway|Header X-Request-Id {hex} reused within {ms} ms",
    "InventoryService,Scheduler|Snapshot of {C}s on {host} took {ms} ms",
};

// Ids here are {rhex}, not {hex}. Their letters change from line to line, so "Sent email {rhex} to
// user {user}" gives a new text nearly each time even when digits are ignored. Swapping in {hex}
// would let such lines merge and change how many records a log leaves.
const char* const INFO[] = {
    "AuthService|User {user} logged in from {ip}",
    "AuthService|User {user} logged out after {N} ms",
    "AuthService|Issued token {rhex} for user {user}, valid {N} s",
    "OrderService|Created {C} {order} for user {user} with {n} items",
    "OrderService|{C} {order} moved to state SHIPPED",
    "OrderService|{C} {order} confirmed in {ms} ms",
    "Gateway|GET /api/v2/{C}s/{N} 200 {ms} ms {size} bytes from {ip}",
    "Gateway|POST /api/v2/{C}s 201 {ms} ms from {ip}",
    "Gateway|PUT /api/v2/{C}s/{N} 204 {ms} ms from {ip}",
    "Gateway|Health check OK in {ms} ms",
    "Scheduler|Job {C}-cleanup-{n} finished in {ms} ms, {N} rows removed",
    "Scheduler|Next run of report-{n} at +{N} s",
    "DbPool|Opened connection {n} to {ip}:{port} in {ms} ms",
    "DbPool|Pool stats: {n} active, {n} idle, {n} waiting",
    "PaymentService|Captured {N} cents for {C} {order}",
    "PaymentService|Settlement batch {N} sent with {n} entries",
    "NotificationService|Sent email {rhex} to user {user}",
    "NotificationService|Queue {queue} drained, {N} messages in {ms} ms",
    "InventoryService|Reserved {n} units of item {N} for {C} {order}",
    "InventoryService|Warehouse {n} sync complete: {N} items",
    "Gateway,AuthService|Session {rhex} refreshed for user {user}",
    "OrderService,InventoryService|Cart of user {user} merged, {n} items",
};

// Uses {rhex} for ids as INFO does, but no {queue}, {region} or {host}, so {C} is the only name
// that multiplies these texts: "Validating {C} {order}: {n} rules" counts as 6 templates.
const char* const DEBUG[] = {
    "AuthService|Checking permissions of user {user} on resource {N}",
    "AuthService|Password hash computed in {ms} ms",
    "OrderService|Loaded {C} {order} from cache ({size} bytes)",
    "OrderService|Validating {C} {order}: {n} rules",
    "Gateway|Routing /api/v2/{C}s/{N} to {ip}:{port}",
    "Gateway|Request headers: {n} entries, {size} bytes, id {rhex}",
    "Gateway|Keep-alive connection {rhex} reused ({n} requests)",
    "Scheduler|Tick {N}: {n} jobs due",
    "Scheduler|Acquired lease {rhex} for {ms} ms",
    "DbPool|Borrowed connection {n} after {ms} ms wait",
    "DbPool|Returned connection {n}, held {ms} ms",
    "DbPool|SQL: SELECT * FROM {C}s WHERE id = {N} ({ms} ms)",
    "PaymentService|Provider request {rhex} payload {size} bytes",
    "NotificationService|Rendering template {C}-receipt-v{n} for user {user}",
    "InventoryService|Stock lookup for item {N}: {n} units",
    "InventoryService|Cache hit ratio {pct}% on item table",
    "OrderService,PaymentService|Computed total {N} cents for {C} {order}",
    "Gateway,NotificationService|Serialised response in {ms} ms ({size} bytes)",
};

// These have no process part, so they must not be split at "|" like the message tables. They do
// hold placeholders, {C} and {hex} among them, and need the same expansion as a message before
// they are written.
const char* const EXCEPTIONS[] = {
    "java.net.SocketTimeoutException: Read timed out after {ms} ms",
    "java.util.concurrent.TimeoutException: Timeout waiting for task {hex}",
    "java.sql.SQLTransientConnectionException: DbPool - Connection is not available, request "
    "timed out after {ms}ms.",
    "java.lang.IllegalStateException: {C} {order} is in state CANCELLED",
    "java.lang.NullPointerException: Cannot invoke \"String.length()\" because \"value\" is null",
    "java.io.IOException: Broken pipe",
    "java.net.ConnectException: Connection refused: /{ip}:{port}",
    "org.springframework.dao.DataIntegrityViolationException: could not execute statement",
    "com.example.common.ServiceException: upstream returned status {n}",
    "java.lang.OutOfMemoryError: Java heap space",
};

// Bare method names without the leading "at" and without a source file or line number, which have
// to be added to make a real Java frame. "$" marks a nested class and "java.base/" a module
// prefix; both belong to the name. The order carries no call sequence, as application and library
// frames are mixed.
const char* const FRAMES[] = {
    "com.example.auth.TokenService.validate",
    "com.example.auth.LoginController.login",
    "com.example.auth.LdapClient.bind",
    "com.example.order.OrderRepository.save",
    "com.example.order.OrderService.placeOrder",
    "com.example.order.OrderController.create",
    "com.example.gateway.ProxyHandler.forward",
    "com.example.gateway.UpstreamClient.execute",
    "com.example.gateway.RateLimiter.acquire",
    "com.example.scheduler.JobRunner.run",
    "com.example.scheduler.LeaseManager.renew",
    "com.example.db.DbPool.acquire",
    "com.example.db.PooledConnection.prepareStatement",
    "com.example.payment.ProviderClient.authorise",
    "com.example.payment.RefundService.refund",
    "com.example.notify.SmtpSender.send",
    "com.example.inventory.StockService.reserve",
    "org.springframework.web.servlet.FrameworkServlet.service",
    "org.springframework.transaction.support.TransactionTemplate.execute",
    "org.hibernate.engine.jdbc.spi.SqlExceptionHelper.convert",
    "org.apache.catalina.core.ApplicationFilterChain.doFilter",
    "org.apache.tomcat.util.net.NioEndpoint$SocketProcessor.doRun",
    "java.base/java.util.concurrent.ThreadPoolExecutor.runWorker",
    "java.base/java.util.concurrent.ThreadPoolExecutor$Worker.run",
    "java.base/java.lang.Thread.run",
    "java.base/java.net.SocketInputStream.read",
    "com.zaxxer.hikari.pool.HikariPool.getConnection",
    "io.netty.channel.nio.NioEventLoop.run",
};

// Unlike the exception headlines, these include their own "Caused by: " prefix, so adding it again
// would double it.
const char* const CAUSES[] = {
    "Caused by: java.net.SocketTimeoutException: connect timeout",
    "Caused by: java.sql.SQLException: Lock wait timeout exceeded; try restarting transaction",
    "Caused by: java.io.EOFException: Unexpected end of stream after {size} bytes",
    "Caused by: java.lang.IllegalArgumentException: id {N} out of range",
    "Caused by: javax.net.ssl.SSLHandshakeException: PKIX path building failed",
    "Caused by: java.util.concurrent.TimeoutException: Timeout after {ms} ms",
};

// Templates append an "s" to these words and also put them into URL paths and job names: "order"
// becomes "/api/v2/orders" and "order-cleanup-7". A new word therefore needs a regular plural and
// no spaces, and it adds one more variant of each text that uses {C}.
const char* const ENTITIES[] = {"order", "invoice", "payment", "shipment", "cart", "refund"};
const char* const QUEUES[] = {"orders", "payments", "emails", "audit"};
// The two replicas end in a letter and not a number, so they stay distinct when digits are
// ignored.
const char* const HOSTS[] = {"db-primary", "db-replica-a", "db-replica-b",
                             "cache-east", "cache-west",   "archive"};
// Ignoring digits still leaves four different names. Adding "eu-west-2" would not give a fifth,
// because it differs from "eu-west-1" only in its digit.
const char* const REGIONS[] = {"eu-west-1", "eu-central-1", "us-east-2", "ap-south-1"};

// Takes the array by reference so that the compiler deduces N. The count follows when entries are
// added or removed, and passing a plain pointer fails to compile instead of giving a wrong count.
template <size_t N>
TemplateList listOf(const char* const (&items)[N]) {
    // Only the pointer and the count are passed on; the texts are not copied.
    return {items, N};
}

}  // namespace

TemplateList fatalTemplates() {
    return listOf(FATAL);
}
TemplateList errorTemplates() {
    return listOf(ERROR);
}
TemplateList warnTemplates() {
    return listOf(WARN);
}
TemplateList infoTemplates() {
    return listOf(INFO);
}
TemplateList debugTemplates() {
    return listOf(DEBUG);
}
TemplateList exceptionTemplates() {
    return listOf(EXCEPTIONS);
}
TemplateList frameTemplates() {
    return listOf(FRAMES);
}
TemplateList causeTemplates() {
    return listOf(CAUSES);
}
// This and the three functions below return plain words in the same type as the templates: they
// have neither a process part nor placeholders.
TemplateList entityNames() {
    return listOf(ENTITIES);
}
TemplateList queueNames() {
    return listOf(QUEUES);
}
TemplateList regionNames() {
    return listOf(REGIONS);
}
TemplateList hostNames() {
    return listOf(HOSTS);
}
