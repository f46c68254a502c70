/*
 * Supplies a larger and more varied set of message texts, with thread names, exception headlines,
 * stack frames and word lists to fill them. Messages are fetched by level through kindTexts, or
 * from a separate short list through hotKindTexts. A placeholder in a text can be looked up by its
 * name in wordList; one that has no list there, such as {uuid} or {pod}, comes back empty and has
 * to be built by the caller, for which the remaining functions hand out parts such as names and
 * class prefixes. The data is read-only, and the results are pointers into it with a count.
 */
#include "ManyKindsCatalogue.h"

#include <cstring>
#include <iterator>

namespace {

// Each row is filled by position: a mark ('J', 'P' or '*'), a number and the text, so the members
// of KindText must keep that order. Unlike the entries in LogTemplates.cpp, the texts have no
// process part before a "|". The table of the same name there is separate, as both are local to
// their file.
const KindText FATAL[] = {
    {'J', 95, "Application {service} failed to start: bean '{bean}' could not be created"},
    {'*', 80, "Out of memory in {pod} while {activity}"},
    {'P', 95, "Worker {pod} exited: unrecoverable error in {module}"},
    {'J', 90, "Lost connection to cluster {cluster}, shutting down {pod}"},
    {'*', 40, "Data directory {path} is corrupt, refusing to start"},
    {'J', 95, "Migration {migration} failed on schema {tenant}, aborting"},
};

// The numbers run from 0 to 90 in this table. The Servlet.service() row is one text made of two
// adjacent literals; a comma between them would give the row a fourth value and stop it compiling.
// Placeholders are case-sensitive, and {n} and {N} appear side by side in the partition and offset
// text.
const KindText ERROR[] = {
    {'J', 70, "Unhandled exception in {class}.{method} while handling {http} {url}"},
    {'J', 60, "Failed to persist {entity} {uuid} to table {table}: could not execute statement"},
    {'*', 0, "Request {hex} to {service} at {host} failed after {n} retries: connection refused"},
    {'J', 80, "Error processing message {hex} from topic {topic} (partition {n}, offset {N})"},
    {'*', 0, "User {user} is not authorised for {http} {url} in tenant {tenant}"},
    {'J', 50, "Payment {uuid} for customer {email} declined: {reason}"},
    {'*', 10, "Could not read {path}: permission denied"},
    {'*', 10, "Upload of {object} failed: {s3error}"},
    {'J', 90, "Transaction rolled back for account {account} in tenant {tenant}"},
    {'P', 90, "Task {task}[{uuid}] raised unexpected: {pyerror}"},
    {'P', 80, "Failed to score batch {hex} with model {model}: {pyerror}"},
    {'*', 0, "Webhook delivery to {webhook} failed with HTTP {status} for event {event} {uuid}"},
    {'J', 40, "Deadlock detected on {table} while updating rows of tenant {tenant}, tx {hex}"},
    {'*', 0, "Session {token} of user {user} rejected: signature mismatch"},
    {'P', 70, "Could not parse record {n} of {path}: {pyerror}"},
    {'*', 20, "SKU {sku} missing from catalogue of {tenant}, order {uuid} left unfulfilled"},
    {'J', 50, "Circuit breaker {service}/{resource} opened after {n} failures in {ms} ms"},
    {'*', 0, "Certificate for {domain} expires in {n} days and renewal failed: {acme}"},
    {'J', 70, "Consumer group {group} lost partition {topic}-{n} during rebalance"},
    {'P', 60, "Transcoding {path} to {codec} failed: ffmpeg exited with status {n}"},
    {'*', 0, "Rate limit exceeded for API key {apikey} ({tenant}): {n} requests in {n} s"},
    {'J', 80, "Scheduled job {job} failed on {pod}"},
    {'*', 0, "DNS lookup of {domain} from {pod} failed: SERVFAIL"},
    {'J', 60, "Invalid state transition for order {sku}: {state} -> {state}"},
    {'P', 80, "Crawl of {weburl} aborted: {pyerror}"},
    {'J', 40, "Could not acquire lock {lock} held by {pod} after {ms} ms"},
    {'*', 0, "Email to {email} bounced: {smtp}"},
    {'J', 50, "Failed to deserialise {class} from {topic}: unknown field \"{field}\""},
    {'*', 0, "Feature flag {feature} evaluation failed for user {user}: missing segment {word}"},
    {'J', 70, "Batch export {uuid} to {object} failed at row {N}"},
    {'P', 70, "ETL step {etl} failed for table {table} in schema {tenant}"},
    {'*', 0, "Health check of {service} on {pod} failed: {health}"},
    {'J', 60, "Stale read of {table} for tenant {tenant}: version {n} < {n}"},
    {'*', 10, "Quota of tenant {tenant} exhausted for {resource}"},
    {'J', 90,
     "Servlet.service() for servlet [{servlet}] in context with path [/{resource}] threw "
     "exception"},
    {'P', 50, "Model {model} returned NaN scores for {n} rows of batch {hex}"},
    {'*', 0, "LDAP bind failed for uid={user},ou={resource},dc={word}: invalid credentials"},
    {'J', 30, "Replica {pod} fell behind the leader by {N} ms, evicting"},
    {'*', 0, "Refund {uuid} rejected by {provider}: {reason}"},
    {'J', 60, "Could not render invoice {sku} for {email}: template {feature} not found"},
};

// A placeholder can stand twice in one text, as in "between {pod} and {pod}" or "attempt {n} of
// {n}". Nothing here relates the two values, so the text alone does not ensure that they differ or
// that the first is the smaller.
const KindText WARN[] = {
    {'*', 0, "Slow query on {table} for tenant {tenant}: {ms} ms"},
    {'*', 0, "Retrying {http} {url} on {service}, attempt {n} of {n}"},
    {'J', 10, "Connection pool {pool} at {pct}% of capacity on {pod}"},
    {'*', 0, "Deprecated endpoint {url} called by client {apikey}"},
    {'*', 0, "User {user} failed to log in from {ip} ({n} attempts)"},
    {'P', 0, "Feature column {field} has {pct}% nulls in batch {hex}"},
    {'*', 0, "Message {hex} on {topic} redelivered {n} times"},
    {'*', 0, "Disk usage on {pod} volume {volume} at {pct}%"},
    {'J', 20, "GC pause of {ms} ms in {pod} ({gc})"},
    {'*', 0, "Cache miss storm on {cache} for keys {word}:{tenant}:*"},
    {'*', 0, "Response from {service} took {ms} ms for {http} {url}"},
    {'*', 0, "Token {token} of {user} close to expiry, refreshing"},
    {'P', 30, "Skipped malformed line {n} in {path}"},
    {'*', 0, "Webhook {webhook} answered slowly ({ms} ms)"},
    {'*', 0, "Unknown field \"{field}\" in payload from {service}, ignoring"},
    {'*', 0, "Stock of {sku} in warehouse {region}/{word} below threshold ({n} left)"},
    {'J', 0, "Lease {lock} renewed late by {ms} ms on {pod}"},
    {'*', 0, "Clock skew of {ms} ms between {pod} and {pod}"},
    {'*', 0, "Config key {service}.{feature} missing for tenant {tenant}, using default"},
    {'P', 20, "Retrying task {task}[{uuid}] in {n} s"},
    {'*', 0, "{path} is {size} bytes, over the limit of {size}"},
    {'*', 0, "Email to {email} deferred: {smtp}"},
    {'*', 0, "Producer buffer for {topic} {pct}% full on {pod}"},
    {'J', 15, "Falling back to the default locale for user {user}: {locale} not supported"},
    {'*', 0, "Object {object} has no checksum"},
    {'*', 0, "Commit {sha} of {service} not found in the deploy manifest, skipping"},
};

// The number is 0 in each row here and in DEBUG, while the other tables mix in higher values or,
// like FATAL, have no 0 at all.
const KindText INFO[] = {
    {'*', 0, "{http} {url} {status} {ms} ms {size} bytes from {ip}"},
    {'*', 0, "{http} {route} {status} {ms} ms"},
    {'*', 0, "User {user} logged in from {ip}"},
    {'J', 0, "Order {sku} created for {email} with {n} items"},
    {'J', 0, "Published {n} events to {topic}"},
    {'*', 0, "Job {job} finished in {ms} ms"},
    {'*', 0, "Uploaded {object} ({size} bytes)"},
    {'*', 0, "Scaled {service} to {n} replicas"},
    {'P', 0, "Processed batch {hex} with {N} rows in {ms} ms"},
    {'*', 0, "Cache {cache} warmed with {N} keys"},
    {'J', 0, "Sent email {uuid} to {email}"},
    {'P', 0, "Model {model} loaded in {ms} ms"},
    {'*', 0, "Tenant {tenant} switched plan to {word}"},
    {'J', 0, "Payment {uuid} captured for {email}"},
    {'*', 0, "Webhook {webhook} delivered event {event} in {ms} ms"},
    {'P', 0, "Crawled {weburl} ({size} bytes, {n} links)"},
    {'*', 0, "Session {token} opened for {user}"},
    {'J', 0, "Consumer {group} assigned partitions {topic}-{n}, {topic}-{n}"},
    {'*', 0, "Health check of {service} OK in {ms} ms"},
    {'P', 0, "ETL step {etl} wrote {N} rows to {table}"},
};

// Punctuation around the braces is part of the message: "norm {n}.{n}" makes one decimal out of
// two numbers, so 3 and 14 give "norm 3.14". The square brackets and question marks in the SQL
// line are literal too.
const KindText DEBUG[] = {
    {'*', 0, "Cache hit for {cache}:{tenant}:{hex}"},
    {'J', 0, "SQL: select * from {table} where id = ? and tenant = ? [{uuid}, {tenant}]"},
    {'*', 0, "Request {hex} headers: {n} entries, {size} bytes"},
    {'J', 0, "Acquired connection {hex} from pool {pool} in {ms} ms"},
    {'*', 0, "Fetched {n} rows from {table} in {ms} ms"},
    {'*', 0, "Span {hex} child of {hex} in trace {uuid}"},
    {'P', 0, "Feature vector for {user}: {n} dims, norm {n}.{n}"},
    {'J', 0, "Resolved {class} for {http} {route}"},
    {'*', 0, "Lock {lock} taken by {pod}"},
    {'P', 0, "Reading {path} in chunks of {size} bytes"},
    {'*', 0, "Token {token} valid for {N} s"},
    {'J', 0, "Serialised {class} in {ms} ms ({size} bytes)"},
    {'*', 0, "DNS {domain} -> {ip} (ttl {n})"},
    {'P', 0, "Task {task}[{uuid}] received"},
};

// Kept apart from the level tables, so kindTexts never returns these rows. They vary little: the
// two timeout texts change only in {ms}, so with digits ignored each is a single message, and
// "Slow query on {table}: {ms} ms" comes down to one per table name, 20 in all.
const KindText HOT[] = {
    {'J', 0, "Upstream {service} answered 503 for {http} {route}, retry {n} of {n}"},
    {'J', 100, "HikariPool-1 - Connection is not available, request timed out after {ms}ms."},
    {'P', 100, "Feature store lookup failed: timeout after {ms} ms"},
    {'*', 0, "Slow query on {table}: {ms} ms"},
};

// Shares no name with the Python list below, so a service name alone tells which list it came
// from.
const char* const JAVA_SERVICES[] = {
    "order-service",  "payment-gateway", "auth-api",     "inventory-sync", "notification",
    "billing",        "user-profile",    "cart-service", "shipping-api",   "catalog-api",
    "pricing-engine", "fraud-detector",  "ledger",       "webhook-relay",  "session-store",
    "search-indexer", "config-server",   "kafka-bridge", "report-builder", "audit-log",
    "edge-gateway",   "job-scheduler",
};
const char* const PYTHON_SERVICES[] = {"ml-scoring",  "etl-loader", "ingest-worker",
                                       "recommender", "transcoder", "data-exporter",
                                       "crawler",     "notebooks"};
// Thread names are templates as well: all but "main" and the housekeeper contain {n} and must be
// expanded before use. Digits outside braces, such as 8080, are fixed parts of the name.
const char* const JAVA_THREADS[] = {
    "http-nio-8080-exec-{n}",
    "pool-{n}-thread-{n}",
    "kafka-consumer-{n}",
    "scheduling-{n}",
    "main",
    "grpc-default-executor-{n}",
    "ForkJoinPool.commonPool-worker-{n}",
    "lettuce-epollEventLoop-{n}-{n}",
    "async-{n}",
    "HikariPool-1 housekeeper",
};
// Only "MainThread" can be used without expansion. "ThreadPoolExecutor-{n}_{n}" takes two numbers,
// the pool and the worker.
const char* const PYTHON_THREADS[] = {"MainThread", "ThreadPoolExecutor-{n}_{n}", "asyncio_{n}",
                                      "Thread-{n}", "celery-worker-{n}",          "Dummy-{n}"};

// Plain lower-case ASCII without spaces, so a name can go into a user id or mail address without
// escaping. With the 60 entries of LAST these 50 give 3000 pairs.
const char* const FIRST[] = {
    "anna", "ben",    "carla", "dmitri", "elena",  "farid", "grace", "hiro",  "ines",  "jonas",
    "kofi", "lena",   "marco", "nadia",  "oscar",  "priya", "quinn", "rosa",  "sven",  "tomas",
    "uma",  "victor", "wen",   "ximena", "yusuf",  "zoe",   "aiko",  "bruno", "chloe", "diego",
    "emma", "felix",  "gita",  "hugo",   "isabel", "jamal", "kira",  "luca",  "mei",   "nils",
    "olga", "pablo",  "rahul", "sara",   "theo",   "ulla",  "vera",  "will",  "yara",  "zain",
};
const char* const LAST[] = {
    "smith",   "garcia",  "muller",  "rossi",  "tanaka",  "kowalski", "nguyen",  "silva",
    "johnson", "dubois",  "novak",   "jensen", "ivanova", "okafor",   "haddad",  "larsen",
    "moreau",  "becker",  "romano",  "sato",   "petrov",  "fischer",  "kim",     "lopez",
    "martin",  "weber",   "conti",   "ito",    "kumar",   "andersen", "schmidt", "park",
    "costa",   "wagner",  "ricci",   "mori",   "singh",   "nielsen",  "bauer",   "chen",
    "ferrari", "hoffman", "bianchi", "abe",    "patel",   "berg",     "keller",  "wang",
    "santos",  "horvat",  "meyer",   "gallo",  "suzuki",  "shah",     "lund",    "zhang",
    "pereira", "koch",    "greco",   "ueda",
};
// 48 adjectives and the 48 nouns below allow 2304 pairs. Neither list contains digits, so pairs
// remain distinct when digits are ignored.
const char* const ADJECTIVES[] = {
    "amber",  "bold",   "brisk",  "calm",   "clever", "coral",  "crisp",  "dusty", "eager", "early",
    "fancy",  "gentle", "golden", "grand",  "happy",  "hidden", "icy",    "jolly", "keen",  "late",
    "lively", "lucky",  "misty",  "noble",  "olive",  "plain",  "proud",  "quiet", "rapid", "royal",
    "rusty",  "sandy",  "silent", "silver", "snowy",  "solar",  "steady", "sunny", "swift", "tidy",
    "urban",  "vivid",  "wild",   "windy",  "young",  "zesty",  "blue",   "red",
};
const char* const NOUNS[] = {
    "harbor", "falcon",  "meadow",  "canyon",  "river",   "summit", "forest",  "lagoon",
    "comet",  "ember",   "orchid",  "pebble",  "quartz",  "ridge",  "spruce",  "tundra",
    "valley", "willow",  "badger",  "cedar",   "delta",   "fjord",  "grove",   "heron",
    "island", "jaguar",  "kestrel", "lantern", "maple",   "nebula", "otter",   "prairie",
    "raven",  "sparrow", "thistle", "upland",  "vortex",  "walrus", "yarrow",  "zephyr",
    "anchor", "beacon",  "cobalt",  "dune",    "estuary", "fern",   "glacier", "hollow",
};
// Both halves are capitalised, so they join directly into a Java class name: "Order" and "Service"
// give "OrderService". The 20 prefixes and 14 suffixes make 280 names.
const char* const CLASS_PREFIXES[] = {
    "Order",   "Payment", "Invoice",  "Customer", "Cart",    "Ledger",  "Token",
    "Session", "Stock",   "Shipment", "Webhook",  "Report",  "Pricing", "Fraud",
    "Catalog", "Search",  "Audit",    "Tenant",   "Account", "Refund",
};
const char* const CLASS_SUFFIXES[] = {
    "Service",   "Controller", "Repository", "Client",  "Handler",  "Listener", "Mapper",
    "Validator", "Processor",  "Scheduler",  "Adapter", "Resolver", "Factory",  "Gateway",
};
// "lambda$run$0" has the form that Java gives to the body of a lambda inside run. Its "$" signs
// are ordinary characters here, not placeholders.
const char* const METHODS[] = {
    "process",   "handle",  "save",    "load",   "validate", "execute", "apply",    "resolve",
    "send",      "publish", "consume", "fetch",  "update",   "create",  "delete",   "refresh",
    "authorise", "capture", "reserve", "render", "map",      "convert", "dispatch", "lambda$run$0",
};
// Lower-case words that are valid Python module names; 9 packages with the 10 stems below give 90
// combinations.
const char* const PY_PACKAGES[] = {"api",     "workers", "pipelines", "models", "utils",
                                   "clients", "tasks",   "features",  "storage"};
const char* const PY_STEMS[] = {"handlers", "loader", "scoring", "transform", "export",
                                "crawler",  "schema", "retry",   "cache",     "io"};
// Source lines as a Python traceback shows them beneath a frame, stored without indentation. None
// contains braces, and new ones should keep it so: an f-string such as f"{key}" would look like a
// placeholder.
const char* const PY_CODE[] = {
    "result = self.client.fetch(key, timeout=self.timeout)",
    "rows = list(reader)",
    "return json.loads(payload)",
    "value = record[field]",
    "frame = frame.merge(features, on=\"entity_id\", how=\"left\")",
    "resp.raise_for_status()",
    "scores = model.predict(batch)",
    "with open(path, \"rb\") as fh:",
    "conn.execute(stmt, params)",
    "return self._session.get(url, headers=headers)",
    "await asyncio.wait_for(task, timeout)",
    "total += int(item[\"qty\"]) * price",
    "obj = s3.get_object(Bucket=bucket, Key=key)",
    "raise RetryableError(str(exc)) from exc",
    "self._flush(buffer)",
    "return func(*args, **kwargs)",
};
// Exception headlines; they take placeholders too.
const char* const JAVA_EXCEPTIONS[] = {
    "java.lang.NullPointerException: Cannot invoke \"{class}.{method}()\" because \"{field}\" "
    "is null",
    "java.lang.IllegalStateException: {entity} {sku} is already {state}",
    "java.net.SocketTimeoutException: Read timed out",
    "java.net.ConnectException: Connection refused",
    "org.springframework.dao.DataIntegrityViolationException: could not execute statement; "
    "constraint [{table}_pkey]",
    "java.util.concurrent.TimeoutException: Timeout after {ms} ms",
    "com.fasterxml.jackson.databind.exc.UnrecognizedPropertyException: Unrecognized field "
    "\"{field}\"",
    "org.apache.kafka.common.errors.SerializationException: Error deserializing value for "
    "partition {topic}-{n}",
    "java.io.IOException: Broken pipe",
    "javax.net.ssl.SSLHandshakeException: PKIX path building failed",
    "org.hibernate.StaleObjectStateException: Row was updated or deleted by another "
    "transaction",
    "java.lang.IllegalArgumentException: Invalid UUID string: {token}",
    "software.amazon.awssdk.services.s3.model.S3Exception: Access Denied (Service: S3, Status "
    "Code: 403)",
};
// Some headlines need expansion, and {table} sits inside a longer word: "orders" gives
// "orders_pkey". Long ones are split into adjacent literals, with a comma only after the last
// part. In a Python traceback the headline follows the frames, whereas Java prints it first.
const char* const PYTHON_EXCEPTIONS[] = {
    "KeyError: '{field}'",
    "ValueError: invalid literal for int() with base 10: '{word}'",
    "TypeError: unsupported operand type(s) for +: 'NoneType' and 'int'",
    "requests.exceptions.ConnectionError: HTTPSConnectionPool(host='{domain}', port=443): Max "
    "retries exceeded",
    "FileNotFoundError: [Errno 2] No such file or directory: '{path}'",
    "psycopg2.errors.UniqueViolation: duplicate key value violates unique constraint "
    "\"{table}_pkey\"",
    "botocore.exceptions.ClientError: An error occurred (NoSuchKey) when calling the GetObject "
    "operation",
    "AttributeError: 'NoneType' object has no attribute '{field}'",
    "TimeoutError: [Errno 110] Connection timed out",
    "json.decoder.JSONDecodeError: Expecting value: line 1 column 1 (char 0)",
};
// The frames a call chain ends in, from the framework up to the thread's start.
const char* const JAVA_FRAMEWORK[] = {
    "org.springframework.aop.framework.ReflectiveMethodInvocation.proceed("
    "ReflectiveMethodInvocation.java:186)",
    "org.springframework.transaction.interceptor.TransactionInterceptor.invoke("
    "TransactionInterceptor.java:119)",
    "org.springframework.web.servlet.FrameworkServlet.service(FrameworkServlet.java:883)",
    "jakarta.servlet.http.HttpServlet.service(HttpServlet.java:658)",
    "org.apache.catalina.core.ApplicationFilterChain.doFilter(ApplicationFilterChain.java:205)",
    "org.apache.catalina.core.StandardWrapperValve.invoke(StandardWrapperValve.java:166)",
    "org.apache.coyote.http11.Http11Processor.service(Http11Processor.java:391)",
    "org.apache.tomcat.util.net.NioEndpoint$SocketProcessor.doRun(NioEndpoint.java:1744)",
    "java.base/java.util.concurrent.ThreadPoolExecutor.runWorker(ThreadPoolExecutor.java:1136)",
    "java.base/java.util.concurrent.ThreadPoolExecutor$Worker.run(ThreadPoolExecutor.java:635)",
    "java.base/java.lang.Thread.run(Thread.java:833)",
};
// Each entry starts inside a quoted path: it has the closing quote but no opening one, so the text
// File " must be put in front to give a complete frame line. Line number and function are already
// included, leaving nothing to expand.
const char* const PYTHON_LIBRARY[] = {
    "/usr/local/lib/python3.11/site-packages/requests/adapters.py\", line 519, in send",
    "/usr/local/lib/python3.11/site-packages/urllib3/connectionpool.py\", line 845, in urlopen",
    "/usr/local/lib/python3.11/site-packages/celery/app/trace.py\", line 477, in trace_task",
    "/usr/local/lib/python3.11/site-packages/sqlalchemy/engine/base.py\", line 1969, in "
    "_exec_single_context",
    "/usr/local/lib/python3.11/site-packages/pandas/core/frame.py\", line 10093, in merge",
    "/usr/local/lib/python3.11/asyncio/tasks.py\", line 479, in wait_for",
};

// Word lists that a placeholder names directly.
const char* const TABLE[] = {"orders",       "order_items", "customers",   "payments",
                             "invoices",     "shipments",   "carts",       "products",
                             "stock_levels", "sessions",    "refunds",     "ledger_entries",
                             "audit_events", "webhooks",    "coupons",     "tenants",
                             "users",        "addresses",   "price_rules", "reviews"};
// The text "{state} -> {state}" reports an invalid transition, so two words from this list read
// sensibly there in either order.
const char* const STATE[] = {"PENDING",   "RESERVED", "PAID",    "SHIPPED", "DELIVERED",
                             "CANCELLED", "REFUNDED", "ON_HOLD", "FAILED",  "ARCHIVED"};
const char* const ENTITY[] = {"order",  "invoice", "payment", "shipment", "cart",
                              "refund", "account", "coupon",  "review",   "subscription"};
// Used as URL path parts, and as an LDAP unit in "ou={resource}", so the words must stay free of
// spaces, slashes and commas.
const char* const RESOURCE[] = {"orders",        "customers", "invoices", "carts",      "products",
                                "shipments",     "payments",  "users",    "sessions",   "reports",
                                "subscriptions", "refunds",   "accounts", "devices",    "documents",
                                "webhooks",      "coupons",   "reviews",  "warehouses", "tenants"};
// GET is listed three times on purpose as a weight: an even pick over the 7 entries gives GET 3
// times in 7, about 43%, and each other method 1 in 7. Removing the repeats would flatten that
// share.
const char* const HTTP[] = {"GET", "GET", "GET", "POST", "PUT", "PATCH", "DELETE"};
// Phrases with spaces, meant for the end of a message: both texts that use {reason} place it after
// a colon.
const char* const REASON[] = {"insufficient funds", "card expired",          "do not honour",
                              "suspected fraud",    "issuer unavailable",    "invalid CVC",
                              "limit exceeded",     "currency not supported"};
// Error codes in the spelling of the S3 API, hence without spaces.
const char* const S3ERROR[] = {"SlowDown",     "AccessDenied",  "RequestTimeout",
                               "NoSuchBucket", "InternalError", "EntityTooLarge"};
// Also serves as the first part of a key in "{cache}:{tenant}:{hex}", so a name must not contain a
// colon.
const char* const CACHE[] = {"sessions", "prices",   "catalogue", "profiles",
                             "tokens",   "features", "stock",     "rates"};
const char* const MODEL[] = {"churn-xgb", "fraud-gbm", "ranker-bert", "ltv-linear",
                             "reco-als",  "eta-lgbm",  "spam-cnn"};
const char* const JOB[] = {"nightly-export",   "purge-sessions", "rebuild-index", "send-digests",
                           "reconcile-ledger", "expire-carts",   "rotate-keys",   "sync-stock"};
const char* const GROUP[] = {"billing-consumers", "search-updaters", "audit-sink",
                             "stock-projector",   "mail-senders",    "fraud-scorers"};
// The dots belong to the name: texts write "{task}[{uuid}]", which gives the task name followed by
// its id in brackets.
const char* const TASK[] = {"tasks.export_report", "tasks.score_batch", "tasks.send_mail",
                            "tasks.resize_image",  "tasks.sync_crm",    "tasks.crawl_page"};
const char* const CODEC[] = {"h264", "hevc", "vp9", "av1", "aac", "opus"};
const char* const PROVIDER[] = {"stripe", "adyen", "paypal", "klarna", "worldpay"};
// Shared by the bounce text in ERROR and the deferral text in WARN, so a new reply has to make
// sense after either.
const char* const SMTP[] = {"mailbox full", "user unknown", "greylisted, try later",
                            "message rejected as spam", "relay access denied"};
const char* const HEALTH[] = {"connection refused", "timeout", "unexpected status",
                              "TLS handshake failure", "no healthy upstream"};
const char* const ACME[] = {"rateLimited", "unauthorized", "dns problem", "connection error"};
const char* const EVENT[] = {"order.created",  "order.shipped", "payment.settled",
                             "invoice.issued", "refund.failed", "customer.updated"};
// Inserted between round brackets in the GC pause text, so an entry should not bring its own.
const char* const GC[] = {"G1 Evacuation Pause", "G1 Humongous Allocation", "Allocation Failure",
                          "Metadata GC Threshold"};
const char* const LOCALE[] = {"pt-BR", "fr-CA", "es-MX", "zh-TW", "nb-NO", "sr-Latn"};
const char* const SERVLET[] = {"dispatcherServlet", "apiServlet", "adminServlet", "graphql"};
const char* const BEAN[] = {"dataSource", "kafkaListenerContainerFactory", "securityFilterChain",
                            "entityManagerFactory", "redisConnectionFactory"};
// Completes "Out of memory in {pod} while {activity}", so each phrase has to begin with an -ing
// verb.
const char* const ACTIVITY[] = {"building the search index", "decoding a batch", "sorting rows",
                                "loading the model", "rendering a report"};
const char* const CLUSTER[] = {"kafka-main", "redis-sessions", "pg-orders", "es-search"};
const char* const ETL[] = {"extract", "dedupe", "normalise", "enrich", "load", "vacuum"};
// Mixes camelCase and snake_case because Java and Python texts both draw from it. The texts wrap
// the name in single or double quotes, so it must not contain any.
const char* const FIELD[] = {"customerId", "line_items",    "shippingAddress", "currency",
                             "sku",        "discount_code", "tenant",          "createdAt",
                             "email",      "amount_minor"};
const char* const POOL[] = {"HikariPool-1", "HikariPool-2", "redis-pool", "http-client"};
const char* const VOLUME[] = {"/data", "/var/log", "/tmp", "/var/lib/kafka"};
// General filler for plan names, cache keys and LDAP parts. A Python headline uses it as an
// invalid literal for int(), so an all-digit word would make that message contradict itself.
const char* const WORD[] = {"alpha", "beta",  "gold",  "silver", "trial", "legacy",
                            "north", "south", "promo", "beacon", "green", "violet"};
// The eight names differ in their letters, so they remain apart when digits are ignored.
const char* const REGION[] = {"eu-west-1",  "eu-central-1",   "us-east-1", "us-west-2",
                              "ap-south-1", "ap-northeast-1", "sa-east-1", "ca-central-1"};

// No text above uses {maildomain} or the names of the lists after it. They are building blocks
// that code fetches from wordList by name.
const char* const MAILDOMAIN[] = {"example.com",      "mail.example.org", "acme.io",
                                  "corp.example.net", "inbox.test",       "northwind.shop"};
// Directory, file stem and extension are separate lists, without slashes or dots of their own, so
// whoever joins them supplies the separators. The 10, 12 and 8 entries allow 960 combinations.
const char* const DIR[] = {"exports",  "uploads",    "cache",    "reports",   "archive",
                           "incoming", "thumbnails", "invoices", "snapshots", "tmp"};
const char* const STEM[] = {"report", "ledger", "customers", "catalogue", "avatar",   "backup",
                            "orders", "daily",  "stock",     "summary",   "manifest", "events"};
const char* const EXT[] = {"csv", "json", "parquet", "pdf", "png", "gz", "xml", "jpg"};
const char* const ORG[] = {"acme", "northwind", "shopfront", "example"};
const char* const PKG[] = {"orders", "payments", "billing", "auth",    "catalog", "search",
                           "stock",  "shipping", "ledger",  "webhook", "report",  "common"};
const char* const VERB[] = {"created", "updated", "deleted", "shipped",
                            "failed",  "settled", "expired", "archived"};
// Bare verbs, and PYNOUN bare nouns, with no underscore at either end; the 12 and 10 entries allow
// 120 pairs.
const char* const PYVERB[] = {"load",   "fetch", "score", "parse", "send",   "transform",
                              "export", "merge", "read",  "write", "handle", "run"};
const char* const PYNOUN[] = {"batch",   "rows",  "record", "page",     "features",
                              "payload", "frame", "chunk",  "manifest", "events"};

// Ties a placeholder name, written without its braces, to the list that fills it. It refers to the
// name and the words but owns neither.
struct NamedList {
    const char* name;
    Words words;
};

// Deduces the length from the array type, so a word added to a table is counted without further
// edits. It serves both the LISTS table and the functions at the end.
template <size_t N>
Words listOf(const char* const (&items)[N]) {
    return {items, N};
}

// A list becomes reachable by name only through a row here; adding an array alone has no effect on
// wordList. Names must be unique, since the first match wins. listOf is not constexpr, so this
// table may be filled during start-up, and wordList should not be called from static initialisers
// in other files, where the names could still be null.
const NamedList LISTS[] = {
    {"table", listOf(TABLE)},
    {"state", listOf(STATE)},
    {"entity", listOf(ENTITY)},
    {"resource", listOf(RESOURCE)},
    {"http", listOf(HTTP)},
    {"reason", listOf(REASON)},
    {"s3error", listOf(S3ERROR)},
    {"cache", listOf(CACHE)},
    {"model", listOf(MODEL)},
    {"job", listOf(JOB)},
    {"group", listOf(GROUP)},
    {"task", listOf(TASK)},
    {"codec", listOf(CODEC)},
    {"provider", listOf(PROVIDER)},
    {"smtp", listOf(SMTP)},
    {"health", listOf(HEALTH)},
    {"acme", listOf(ACME)},
    {"event", listOf(EVENT)},
    {"gc", listOf(GC)},
    {"locale", listOf(LOCALE)},
    {"servlet", listOf(SERVLET)},
    {"bean", listOf(BEAN)},
    {"activity", listOf(ACTIVITY)},
    {"cluster", listOf(CLUSTER)},
    {"etl", listOf(ETL)},
    {"field", listOf(FIELD)},
    {"pool", listOf(POOL)},
    {"volume", listOf(VOLUME)},
    {"word", listOf(WORD)},
    {"region", listOf(REGION)},
    {"maildomain", listOf(MAILDOMAIN)},
    {"dir", listOf(DIR)},
    {"stem", listOf(STEM)},
    {"ext", listOf(EXT)},
    {"org", listOf(ORG)},
    {"pkg", listOf(PKG)},
    {"verb", listOf(VERB)},
    {"pyverb", listOf(PYVERB)},
    {"pynoun", listOf(PYNOUN)},
};

// Same deduction as listOf, but for rows of KindText. An array of plain strings does not fit its
// parameter, so the two kinds of table cannot be mixed up.
template <size_t N>
KindTexts textsOf(const KindText (&items)[N]) {
    return {items, N};
}

}  // namespace

// Maps a level number to its table, from 0 for the most severe upwards.
KindTexts kindTexts(int level) {
    switch (level) {
        case 0:
            return textsOf(FATAL);
        case 1:
            return textsOf(ERROR);
        case 2:
            return textsOf(WARN);
        case 3:
            return textsOf(INFO);
        // Takes 4 and any other value, negative ones included, so the result is never empty:
        // kindTexts(7) gives the DEBUG texts. A further level needs its own case, or it would
        // silently share this table.
        default:
            return textsOf(DEBUG);
    }
}

// A separate entry point because no level number leads to this table.
KindTexts hotKindTexts() {
    return textsOf(HOT);
}

// Finds a list by placeholder name. The length is passed separately, so name can point straight
// into a template: for "{table} failed", a pointer to the "t" and length 5 find the table list
// without copying or a terminating null.
Words wordList(const char* name, size_t length) {
    // A linear scan is enough for these 39 short names; the order of the rows matters only if a
    // name were entered twice.
    for (const NamedList& list : LISTS) {
        // Both tests are needed. Without the length test, "re" with length 2 would match the start
        // of "resource". strncmp then looks at no more than length characters, so the rest of the
        // template after the name plays no part. The comparison is case-sensitive.
        if (std::strlen(list.name) == length && std::strncmp(list.name, name, length) == 0) {
            return list.words;
        }
    }
    // Unknown names and a length of 0 end here. A null pointer with count 0 means that no list
    // exists, so callers must test the count before they pick a word.
    return {nullptr, 0};
}

Words javaServices() {
    return listOf(JAVA_SERVICES);
}
Words pythonServices() {
    return listOf(PYTHON_SERVICES);
}
// Returns patterns, not finished names; {n} still has to be filled in by the caller.
Words javaThreads() {
    return listOf(JAVA_THREADS);
}
Words pythonThreads() {
    return listOf(PYTHON_THREADS);
}
Words firstNames() {
    return listOf(FIRST);
}
Words lastNames() {
    return listOf(LAST);
}
Words adjectives() {
    return listOf(ADJECTIVES);
}
Words nouns() {
    return listOf(NOUNS);
}
Words classPrefixes() {
    return listOf(CLASS_PREFIXES);
}
Words classSuffixes() {
    return listOf(CLASS_SUFFIXES);
}
// Names only, without brackets or arguments: the null pointer headline adds the "()" itself.
Words methods() {
    return listOf(METHODS);
}
Words pythonPackages() {
    return listOf(PY_PACKAGES);
}
Words pythonStems() {
    return listOf(PY_STEMS);
}
Words pythonCode() {
    return listOf(PY_CODE);
}
// The headlines hold placeholders of both sorts: {state} and {field} have a word list, while
// {class}, {sku} and {token} do not and must be built elsewhere.
Words javaExceptions() {
    return listOf(JAVA_EXCEPTIONS);
}
Words pythonExceptions() {
    return listOf(PYTHON_EXCEPTIONS);
}
// The order matters here: the entries run outwards and end in Thread.run, so a trace should keep
// their sequence and place them after the application frames. Each already has its file and line
// in brackets but lacks the leading "at".
Words javaFrameworkFrames() {
    return listOf(JAVA_FRAMEWORK);
}
// Fragments that still need their opening quote. Python prints the innermost call last, so library
// frames in which the error arose belong at the end of a traceback, the reverse of the Java order.
Words pythonLibraryFrames() {
    return listOf(PYTHON_LIBRARY);
}
