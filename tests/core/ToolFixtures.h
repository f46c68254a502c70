/*
 * Two tables pair a sample log and the layout it is to be read in with the outcome expected of a
 * load: how many entries are discarded and which records remain. jsonTools() holds logs with one
 * structured record a line, and wrappedTools() holds program output inside a container runtime's
 * envelope or mixed with terminal colour codes. Each Tool row owns its content and a list of
 * Expected records, whose titles come from Log. The tables are constant, built on first use and
 * shared by all callers, so the two functions can be called in either order.
 */
#pragma once

// Small logs in the default output of the logging libraries, collectors and container
// runtimes that write one structured record a line, written from what each tool prints,
// with the records a load of each must give.

#include <cstdint>
#include <string>
#include <vector>

#include "core/records/Log.h"

namespace toolfixture {

// One record as it should stand after loading, which may gather several entries of the log. The
// rows fill the fields by position, and the first five are written out in each of them, with ""
// where a text is empty. Entries of a dropped level have no row; they show up in the discarded
// count.
struct Expected {
    // Comes from words or numbers, and the number scales differ by tool. In pino 40, 50 and 60 are
    // WARN, ERROR and FATAL; in journald and GELF the syslog severities apply, so 4 is WARN and 3
    // is ERROR, and journald's 2 is FATAL. "critical" in any case is FATAL too.
    Log::Title title;
    // The logger's name where the record has one, otherwise the next best source. In the zap
    // sample "http" wins over the caller beside it, while the entry without a logger gives its
    // caller, "store/db.go:88". ECS prefers log.logger to service.name, winston gives its service,
    // and journald's last entry falls back to _COMM. Google's sourceLocation is not used, so that
    // record expects "".
    std::string process;
    // Text of the first entry in the record, after decoding. Serilog templates are filled in:
    // "Order {OrderId} failed for {User} {{retry}}" with 1234 and "alice" becomes Order 1234
    // failed for "alice" {retry}, where strings gain quotes and doubled braces become single.
    // {@Volume} is written as JSON, and {Missing} stays as it is because the entry has no such
    // property.
    std::string message;
    // Ends in Z and leaves out trailing zeros, so .250000 is written .25. Precision stops at
    // microseconds with rounding: Log4j2's 123456789 nanoseconds give .123457. Epoch values come
    // in several units; pino's 1797775201042 is milliseconds and gives 14:00:01.042Z. For wrapped
    // logs the program's own stamp counts, not the runtime's.
    std::string time;                 // of the first occurrence, ISO in UTC
    // The message, a newline and then the stack text, without the newline that some tools put at
    // the end of the stack; the ECS stack_trace ends in "\n" and the expected text does not. A
    // plain error text is no trace: logrus's "error":"dial tcp ..." adds nothing, so that record
    // expects an empty string.
    std::string trace;                // of the first occurrence; empty: the message alone
    // Places of the record's entries in the file, counted from 0. In the CRI sample "Query 7
    // failed" and "Query 8 failed" differ by a number alone and form one record with {1, 8}. Rows
    // in jsonTools() leave the list empty, which means unchecked and not that no line is expected.
    std::vector<int64_t> lines = {};  // checked when given
};

// One sample log together with what loading it must give. Content, discarded count and records
// describe the same entries, so a changed log line usually calls for a change in one of the other
// two.
struct Tool {
    // Label for telling the samples apart. It points at a string literal and owns nothing.
    const char* name;
    // Names the layout of the program's own text, not that of the envelope. The plain Docker
    // json-file sample says "default" although each of its lines is a JSON object, because the
    // text inside "log" is in the default layout; the same envelope around pino says "jsonl".
    const char* layout;
    // Mostly raw strings, where a written \n stays two characters for the JSON reader to decode
    // and a real line break ends the log line. The ~ in the delimiter is needed: stack texts such
    // as "(/app/server.js:10:11)" hold a closing parenthesis followed by a quote, which would end
    // a plain raw string early. The colour sample uses ordinary literals because it needs real
    // escape characters, written \x1b.
    std::string content;
    // Counts entries dropped for their level, not lines. Pino expects 2, for its levels 30 and 20.
    // Serilog's first entry has no @l at all and still counts as one, since a missing level there
    // means Information. Continuation lines and pieces of a split line add nothing.
    int64_t discarded;
    // Listed in the order in which each record first occurs. The list can be shorter than the
    // number of kept entries: the CRI sample keeps three entries but expects two records, because
    // its two query errors fold into one.
    std::vector<Expected> records;
};

using T = Log::Title;

// Samples whose lines are structured records themselves. Despite the name, the last row is in the
// "logfmt" layout, with key=value pairs instead of JSON. The returned reference stays valid until
// the program's static objects are destroyed, so callers may hold on to it or to its rows.
inline const std::vector<Tool>& jsonTools() {
    // Built once, on the first call, and the language makes that safe when several threads call at
    // the same time. As the function is inline, all source files that include the header share
    // this one table. The rows spell the same field in different ways, which is why similar tools
    // appear side by side: ECS from Java writes the flat key "log.logger", while ECS from .NET
    // nests "logger" inside a "log" object, and both must give the process.
    static const std::vector<Tool> tools = {
        {"zap production",
         "jsonl",
         R"~({"level":"info","ts":1797775200.1203,"caller":"server/main.go:42","msg":"listening","addr":":8080"}
{"level":"error","ts":1797775201.5,"caller":"store/db.go:88","msg":"query failed","error":"timeout after 3s","stacktrace":"main.query\n\t/app/store/db.go:88\nmain.main\n\t/app/main.go:20"}
{"level":"warn","ts":1797775202.25,"logger":"http","caller":"http/h.go:10","msg":"slow request","ms":1200}
)~",
         1,
         {{T::ERROR, "store/db.go:88", "query failed", "2026-12-20T14:00:01.5Z",
           "query failed\nmain.query\n\t/app/store/db.go:88\nmain.main\n\t/app/main.go:20"},
          {T::WARN, "http", "slow request", "2026-12-20T14:00:02.25Z", ""}}},
        {"logrus JSON",
         "jsonl",
         R"~({"level":"info","msg":"Starting server","time":"2026-12-20T15:00:00+01:00"}
{"error":"dial tcp 10.0.0.1:5432: connect: connection refused","level":"error","msg":"database unreachable","time":"2026-12-20T15:00:01+01:00"}
{"level":"warning","msg":"retrying in 5s","time":"2026-12-20T15:00:02+01:00"}
)~",
         1,
         {{T::ERROR, "", "database unreachable", "2026-12-20T14:00:01Z", ""},
          {T::WARN, "", "retrying in 5s", "2026-12-20T14:00:02Z", ""}}},
        {"pino",
         "jsonl",
         R"~({"level":30,"time":1797775200000,"pid":4242,"hostname":"web-1","msg":"server listening"}
{"level":50,"time":1797775201042,"pid":4242,"hostname":"web-1","err":{"type":"Error","message":"boom","stack":"Error: boom\n    at Server.handle (/app/server.js:10:11)"},"msg":"request failed"}
{"level":40,"time":1797775202000,"pid":4242,"hostname":"web-1","name":"api","msg":"slow response"}
{"level":60,"time":1797775203000,"pid":4242,"hostname":"web-1","msg":"out of memory"}
{"level":20,"time":1797775204000,"pid":4242,"hostname":"web-1","msg":"detail"}
)~",
         2,
         {{T::ERROR, "", "request failed", "2026-12-20T14:00:01.042Z",
           "request failed\nError: boom\n    at Server.handle (/app/server.js:10:11)"},
          {T::WARN, "api", "slow response", "2026-12-20T14:00:02Z", ""},
          {T::FATAL, "", "out of memory", "2026-12-20T14:00:03Z", ""}}},
        {"bunyan",
         "jsonl",
         R"~({"name":"myapp","hostname":"web-1","pid":77,"level":30,"msg":"start","time":"2026-12-20T14:00:00.000Z","v":0}
{"name":"myapp","hostname":"web-1","pid":77,"level":50,"err":{"message":"nope","name":"Error","stack":"Error: nope\n    at a (/x.js:1:1)"},"msg":"failed to charge","time":"2026-12-20T14:00:01.000Z","v":0}
)~",
         1,
         {{T::ERROR, "myapp", "failed to charge", "2026-12-20T14:00:01Z",
           "failed to charge\nError: nope\n    at a (/x.js:1:1)"}}},
        {"winston JSON",
         "jsonl",
         R"~({"level":"info","message":"listening on 3000","service":"billing","timestamp":"2026-12-20T14:00:00.000Z"}
{"level":"error","message":"Payment declined","service":"billing","stack":"Error: Payment declined\n    at charge (/app/pay.js:5:9)","timestamp":"2026-12-20T14:00:01.000Z"}
{"level":"warn","message":"card expires soon","service":"billing","timestamp":"2026-12-20T14:00:02.000Z"}
)~",
         1,
         {{T::ERROR, "billing", "Payment declined", "2026-12-20T14:00:01Z",
           "Payment declined\nError: Payment declined\n    at charge (/app/pay.js:5:9)"},
          {T::WARN, "billing", "card expires soon", "2026-12-20T14:00:02Z", ""}}},
        {"Serilog CLEF",
         "jsonl",
         R"~({"@t":"2026-12-20T14:00:00.1234567Z","@mt":"Started {App}","App":"shop"}
{"@t":"2026-12-20T14:00:01.0000000Z","@mt":"Order {OrderId} failed for {User} {{retry}}","@l":"Error","@x":"System.InvalidOperationException: bad\n   at Shop.Orders.Place() in /src/Orders.cs:line 12","OrderId":1234,"User":"alice","SourceContext":"Shop.Orders"}
{"@t":"2026-12-20T14:00:02.5000000Z","@mt":"Disk {Percent:0.0}% full on {@Volume} {Missing}","@l":"Warning","Percent":91.5,"Volume":{"Name":"C"}}
{"@t":"2026-12-20T14:00:03.0000000Z","@m":"Order 99 failed","@i":"a1b2c3d4","@l":"Error","SourceContext":"Shop.Orders"}
)~",
         1,
         {{T::ERROR, "Shop.Orders", "Order 1234 failed for \"alice\" {retry}",
           "2026-12-20T14:00:01Z",
           "Order 1234 failed for \"alice\" {retry}\nSystem.InvalidOperationException: bad\n   at "
           "Shop.Orders.Place() in /src/Orders.cs:line 12"},
          {T::WARN, "", "Disk 91.5% full on {\"Name\":\"C\"} {Missing}", "2026-12-20T14:00:02.5Z",
           ""},
          {T::ERROR, "Shop.Orders", "Order 99 failed", "2026-12-20T14:00:03Z", ""}}},
        {"ECS JSON, Java",
         "jsonl",
         R"~({"@timestamp":"2026-12-20T14:00:00.000Z","log.level":"INFO","message":"Started","ecs.version":"1.2.0","service.name":"shop","process.thread.name":"main","log.logger":"com.acme.App"}
{"@timestamp":"2026-12-20T14:00:01.123Z","log.level":"ERROR","message":"Request failed","ecs.version":"1.2.0","service.name":"shop","event.dataset":"shop","process.thread.name":"http-nio-8080-exec-1","log.logger":"com.acme.Web","error.type":"java.lang.IllegalStateException","error.message":"bad","error.stack_trace":"java.lang.IllegalStateException: bad\n\tat com.acme.Web.handle(Web.java:10)\n"}
)~",
         1,
         {{T::ERROR, "com.acme.Web", "Request failed", "2026-12-20T14:00:01.123Z",
           "Request failed\njava.lang.IllegalStateException: bad\n\tat "
           "com.acme.Web.handle(Web.java:10)"}}},
        {"ECS JSON, .NET",
         "jsonl",
         R"~({"@timestamp":"2026-12-20T14:00:00.0000000+00:00","log.level":"Information","message":"Now listening","ecs.version":"8.6.0","log":{"logger":"Microsoft.Hosting.Lifetime"},"process":{"thread":{"id":1},"pid":7}}
{"@timestamp":"2026-12-20T15:00:02.0000000+01:00","log.level":"Warning","message":"Cache miss rate 40%","ecs.version":"8.6.0","log":{"logger":"Shop.Cache","original":null},"process":{"thread":{"id":9},"pid":7},"service":{"name":"shop"}}
{"@timestamp":"2026-12-20T14:00:03.0000000+00:00","log.level":"Error","message":"Checkout failed","log":{"logger":"Shop.Checkout"},"error":{"type":"System.TimeoutException","message":"late","stack_trace":"System.TimeoutException: late\n   at Shop.Checkout.Run()"}}
)~",
         1,
         {{T::WARN, "Shop.Cache", "Cache miss rate 40%", "2026-12-20T14:00:02Z", ""},
          {T::ERROR, "Shop.Checkout", "Checkout failed", "2026-12-20T14:00:03Z",
           "Checkout failed\nSystem.TimeoutException: late\n   at Shop.Checkout.Run()"}}},
        {".NET JSON console",
         "jsonl",
         R"~({"Timestamp":"2026-12-20T14:00:00.000Z","EventId":14,"LogLevel":"Information","Category":"Microsoft.Hosting.Lifetime","Message":"Now listening on: http://[::]:8080","State":{"Message":"Now listening on: http://[::]:8080","address":"http://[::]:8080","{OriginalFormat}":"Now listening on: {address}"}}
{"Timestamp":"2026-12-20T14:00:01.000Z","EventId":0,"LogLevel":"Error","Category":"Shop.Api","Message":"Unhandled exception","Exception":"System.Exception: x\n   at Shop.Api.Get()","State":{"Message":"Unhandled exception","{OriginalFormat}":"Unhandled exception"}}
)~",
         1,
         {{T::ERROR, "Shop.Api", "Unhandled exception", "2026-12-20T14:00:01Z",
           "Unhandled exception\nSystem.Exception: x\n   at Shop.Api.Get()"}}},
        {"Go slog JSON",
         "jsonl",
         R"~({"time":"2026-12-20T15:00:00.123456789+01:00","level":"INFO","msg":"started","port":8080}
{"time":"2026-12-20T15:00:01.5+01:00","level":"ERROR","msg":"fetch failed","url":"http://x","err":"EOF"}
{"time":"2026-12-20T15:00:02+01:00","level":"WARN","msg":"retry","attempt":2}
)~",
         1,
         {{T::ERROR, "", "fetch failed", "2026-12-20T14:00:01.5Z", ""},
          {T::WARN, "", "retry", "2026-12-20T14:00:02Z", ""}}},
        {"journalctl -o json",
         "jsonl",
         R"~({"__CURSOR":"s=6f;i=1","__REALTIME_TIMESTAMP":"1797775200000000","__MONOTONIC_TIMESTAMP":"5000","_BOOT_ID":"b1","PRIORITY":"6","SYSLOG_FACILITY":"3","_PID":"1","_COMM":"systemd","SYSLOG_IDENTIFIER":"systemd","MESSAGE":"Started Session 3 of User root.","_HOSTNAME":"host"}
{"__CURSOR":"s=6f;i=2","__REALTIME_TIMESTAMP":"1797775201123456","__MONOTONIC_TIMESTAMP":"6000","_BOOT_ID":"b1","PRIORITY":"3","SYSLOG_FACILITY":"4","_PID":"812","_COMM":"sshd","SYSLOG_IDENTIFIER":"sshd","MESSAGE":"error: kex_exchange_identification: Connection closed by remote host","_HOSTNAME":"host"}
{"__CURSOR":"s=6f;i=3","__REALTIME_TIMESTAMP":"1797775202000000","PRIORITY":"4","_TRANSPORT":"kernel","SYSLOG_IDENTIFIER":"kernel","MESSAGE":"usb 1-1: device descriptor read/64, error -71"}
{"__CURSOR":"s=6f;i=4","__REALTIME_TIMESTAMP":"1797775203000000","PRIORITY":"2","_COMM":"oom","MESSAGE":"Out of memory: Killed process 4242"}
)~",
         1,
         {{T::ERROR, "sshd", "error: kex_exchange_identification: Connection closed by remote host",
           "2026-12-20T14:00:01.123456Z", ""},
          {T::WARN, "kernel", "usb 1-1: device descriptor read/64, error -71",
           "2026-12-20T14:00:02Z", ""},
          {T::FATAL, "oom", "Out of memory: Killed process 4242", "2026-12-20T14:00:03Z", ""}}},
        {"logstash-logback-encoder",
         "jsonl",
         R"~({"@timestamp":"2026-12-20T15:00:00.001+01:00","@version":"1","message":"Started App in 2.1 seconds","logger_name":"com.acme.App","thread_name":"main","level":"INFO","level_value":20000}
{"@timestamp":"2026-12-20T15:00:01.123+01:00","@version":"1","message":"Payment failed","logger_name":"com.acme.Pay","thread_name":"http-nio-8080-exec-2","level":"ERROR","level_value":40000,"stack_trace":"java.lang.RuntimeException: x\n\tat com.acme.Pay.run(Pay.java:3)\n"}
)~",
         1,
         {{T::ERROR, "com.acme.Pay", "Payment failed", "2026-12-20T14:00:01.123Z",
           "Payment failed\njava.lang.RuntimeException: x\n\tat com.acme.Pay.run(Pay.java:3)"}}},
        {"structlog JSON",
         "jsonl",
         R"~({"event": "user logged in", "level": "info", "logger": "auth", "timestamp": "2026-12-20T14:00:00.123456Z"}
{"event": "db timeout", "level": "error", "logger": "db", "timestamp": "2026-12-20T14:00:01.250000Z", "exception": "Traceback (most recent call last):\n  File \"/app/db.py\", line 3, in q\nTimeoutError"}
{"event": "cache cold", "level": "warning", "logger": "cache", "timestamp": "2026-12-20T14:00:02Z"}
)~",
         1,
         {{T::ERROR, "db", "db timeout", "2026-12-20T14:00:01.25Z",
           "db timeout\nTraceback (most recent call last):\n  File \"/app/db.py\", line 3, in "
           "q\nTimeoutError"},
          {T::WARN, "cache", "cache cold", "2026-12-20T14:00:02Z", ""}}},
        {"python-json-logger",
         "jsonl",
         R"~({"asctime": "2026-12-20 14:00:00,001", "levelname": "INFO", "name": "app", "message": "ready"}
{"asctime": "2026-12-20 14:00:01,123", "levelname": "ERROR", "name": "app.db", "message": "query failed", "exc_info": "Traceback (most recent call last):\n  File \"x.py\", line 1, in <module>\nValueError: bad"}
{"asctime": "2026-12-20 14:00:02,000", "levelname": "CRITICAL", "name": "app", "message": "shutting down"}
)~",
         1,
         {{T::ERROR, "app.db", "query failed", "2026-12-20T14:00:01.123Z",
           "query failed\nTraceback (most recent call last):\n  File \"x.py\", line 1, in "
           "<module>\nValueError: bad"},
          {T::FATAL, "app", "shutting down", "2026-12-20T14:00:02Z", ""}}},
        {"Log4j2 JsonTemplateLayout",
         "jsonl",
         R"~({"@timestamp":"2026-12-20T14:00:00.000Z","ecs.version":"1.2.0","log.level":"INFO","message":"Starting","process.thread.name":"main","log.logger":"com.acme.App"}
{"@timestamp":"2026-12-20T14:00:01.123Z","ecs.version":"1.2.0","log.level":"ERROR","message":"Boom","process.thread.name":"main","log.logger":"com.acme.App","error.type":"java.lang.IllegalArgumentException","error.message":"x","error.stack_trace":"java.lang.IllegalArgumentException: x\n\tat com.acme.App.main(App.java:7)\n"}
)~",
         1,
         {{T::ERROR, "com.acme.App", "Boom", "2026-12-20T14:00:01.123Z",
           "Boom\njava.lang.IllegalArgumentException: x\n\tat com.acme.App.main(App.java:7)"}}},
        {"Log4j2 JsonLayout",
         "jsonl",
         R"~({"instant":{"epochSecond":1797775200,"nanoOfSecond":5000000},"thread":"main","level":"INFO","loggerName":"com.acme.App","message":"Starting","endOfBatch":false,"loggerFqcn":"org.apache.logging.log4j.spi.AbstractLogger","threadId":1,"threadPriority":5}
{"instant":{"epochSecond":1797775201,"nanoOfSecond":123456789},"thread":"worker-2","level":"WARN","loggerName":"com.acme.Queue","message":"Queue 80% full","endOfBatch":false,"loggerFqcn":"org.apache.logging.log4j.spi.AbstractLogger","threadId":12,"threadPriority":5}
)~",
         1,
         {{T::WARN, "com.acme.Queue", "Queue 80% full", "2026-12-20T14:00:01.123457Z", ""}}},
        {"GELF",
         "jsonl",
         R"~({"version":"1.1","host":"web-1","short_message":"started","timestamp":1797775200,"level":6}
{"version":"1.1","host":"web-1","short_message":"Connection refused","full_message":"java.net.ConnectException: refused\n\tat a.B.c(B.java:1)","timestamp":1797775201.5,"level":3,"_logger":"com.acme.Db","_thread":"main"}
{"version":"1.1","host":"web-1","short_message":"low disk","timestamp":1797775202,"level":4,"_logger":"disk"}
)~",
         1,
         {{T::ERROR, "com.acme.Db", "Connection refused", "2026-12-20T14:00:01.5Z",
           "Connection refused\njava.net.ConnectException: refused\n\tat a.B.c(B.java:1)"},
          {T::WARN, "disk", "low disk", "2026-12-20T14:00:02Z", ""}}},
        {"Google Cloud Logging",
         "jsonl",
         R"~({"severity":"INFO","message":"ok","time":"2026-12-20T14:00:00Z"}
{"severity":"ERROR","message":"Payment failed","timestamp":{"seconds":1797775201,"nanos":250000000},"logging.googleapis.com/sourceLocation":{"file":"pay.go","line":"12"}}
{"severity":"WARNING","message":"slow","time":"2026-12-20T14:00:02.5Z","logging.googleapis.com/labels":{"a":"b"}}
)~",
         1,
         {{T::ERROR, "", "Payment failed", "2026-12-20T14:00:01.25Z", ""},
          {T::WARN, "", "slow", "2026-12-20T14:00:02.5Z", ""}}},
        {"Go slog text, logrus text",
         "logfmt",
         R"~(time=2026-12-20T15:00:00.000+01:00 level=INFO msg=started port=8080
time=2026-12-20T15:00:01.123+01:00 level=ERROR msg="fetch failed" url=http://x err="unexpected EOF"
time="2026-12-20T14:00:02Z" level=warning msg="disk \"data\" 91% full" path=/var
ts=1797775203.5 lvl=error caller=main.go:12 msg="go-kit line"
)~",
         1,
         {{T::ERROR, "", "fetch failed", "2026-12-20T14:00:01.123Z", ""},
          {T::WARN, "", "disk \"data\" 91% full", "2026-12-20T14:00:02Z", ""},
          {T::ERROR, "main.go:12", "go-kit line", "2026-12-20T14:00:03.5Z", ""}}},
    };
    // Returned by reference, so repeated calls copy nothing. The logfmt row just above mixes key
    // names on purpose of its expectations: its last line has ts, lvl and caller where the others
    // have time and level, and it must still give an ERROR from main.go:12 at 14:00:03.5Z.
    return tools;
}

// Lines wrapped by a container runtime, and lines with colour codes: the program's own text
// is read in its own layout, at the file's own line numbers.
inline const std::vector<Tool>& wrappedTools() {
    static const std::vector<Tool> tools = {
        {"Kubernetes CRI",
         "default",
         R"~(2026-12-20T14:00:00.000000001Z stdout F 2026-12-20 14:00:00,000 [INFO] [main] [App] - Starting
2026-12-20T14:00:01.000000001Z stderr F 2026-12-20 14:00:01,000 [ERROR] [main] [Db] - Query 7 failed
2026-12-20T14:00:01.000000002Z stderr F java.sql.SQLException: timeout
2026-12-20T14:00:01.000000003Z stderr F 	at com.acme.Db.run(Db.java:9)
2026-12-20T14:00:02.000000001Z stdout P 2026-12-20 14:00:02,000 [WARN] [io-1] [Net] - Slow call: aaaa
2026-12-20T14:00:02.000000002Z stdout P bbbb
2026-12-20T14:00:02.000000003Z stdout F cccc
2026-12-20T14:00:02.000000004Z stdout F 	at net.Slow.call(Slow.java:3)
2026-12-20T14:00:03.000000001Z stdout F 2026-12-20 14:00:03,000 [ERROR] [main] [Db] - Query 8 failed
)~",
         1,
         {{T::ERROR,
           "Db",
           "Query 7 failed",
           "2026-12-20T14:00:01Z",
           "Query 7 failed\njava.sql.SQLException: timeout\n\tat com.acme.Db.run(Db.java:9)",
           {1, 8}},
          {T::WARN,
           "Net",
           "Slow call: aaaabbbbcccc",
           "2026-12-20T14:00:02Z",
           "Slow call: aaaabbbbcccc\n\tat net.Slow.call(Slow.java:3)",
           {4}}}},
        {"Kubernetes CRI around zap",
         "jsonl",
         R"~(2026-12-20T14:00:01.5Z stderr F {"level":"error","ts":1797775201.5,"caller":"db.go:8","msg":"query failed"}
2026-12-20T14:00:02Z stdout P {"level":"warn","ts":1797775202,"caller":"h.go:1","msg":"slow
2026-12-20T14:00:02Z stdout F  request"}
2026-12-20T14:00:03+00:00 stdout F {"level":"warn","ts":1797775203,"caller":"h.go:1","msg":"slow reply"}
)~",
         0,
         {{T::ERROR, "db.go:8", "query failed", "2026-12-20T14:00:01.5Z", "", {0}},
          {T::WARN, "h.go:1", "slow request", "2026-12-20T14:00:02Z", "", {1}},
          {T::WARN, "h.go:1", "slow reply", "2026-12-20T14:00:03Z", "", {3}}}},
        {"Docker json-file",
         "default",
         R"~({"log":"2026-12-20 14:00:00,000 [INFO] [main] [App] - Starting\n","stream":"stdout","time":"2026-12-20T14:00:00.000000001Z"}
{"log":"2026-12-20 14:00:01,000 [ERROR] [main] [Db] - Query \"7\" failed\n","stream":"stderr","time":"2026-12-20T14:00:01.000000001Z"}
{"log":"java.sql.SQLException: timeout\n","stream":"stderr","time":"2026-12-20T14:00:01.000000002Z"}
{"log":"\tat com.acme.Db.run(Db.java:9)\n","stream":"stderr","time":"2026-12-20T14:00:01.000000003Z"}
{"log":"2026-12-20 14:00:02,000 [WARN] [io-1] [Net] - Slow \u001b[33mcall\u001b[0m\n","stream":"stdout","attrs":{"tag":"x"},"time":"2026-12-20T14:00:02.000000001Z"}
{"log":"2026-12-20 14:00:03,000 [ERROR] [main] [Big] - Payload ","stream":"stdout","time":"2026-12-20T14:00:03.000000001Z"}
{"log":"too large\n","stream":"stdout","time":"2026-12-20T14:00:03.000000002Z"}
)~",
         1,
         {{T::ERROR,
           "Db",
           "Query \"7\" failed",
           "2026-12-20T14:00:01Z",
           "Query \"7\" failed\njava.sql.SQLException: timeout\n\tat com.acme.Db.run(Db.java:9)",
           {1}},
          {T::WARN, "Net", "Slow call", "2026-12-20T14:00:02Z", "", {4}},
          {T::ERROR, "Big", "Payload too large", "2026-12-20T14:00:03Z", "", {5}}}},
        {"Docker json-file around pino",
         "jsonl",
         R"~({"log":"{\"level\":30,\"time\":1797775200000,\"pid\":1,\"hostname\":\"c1\",\"msg\":\"listening\"}\n","stream":"stdout","time":"2026-12-20T14:00:00.000000001Z"}
{"log":"{\"level\":50,\"time\":1797775201000,\"pid\":1,\"hostname\":\"c1\",\"msg\":\"request failed\"}\n","stream":"stdout","time":"2026-12-20T14:00:01.000000001Z"}
)~",
         1,
         {{T::ERROR, "", "request failed", "2026-12-20T14:00:01Z", "", {1}}}},
        {"docker logs --timestamps",
         "default",
         R"~(2026-12-20T14:00:01.123456789Z 2026-12-20 14:00:01,123 [ERROR] [main] [Db] - Query 7 failed
2026-12-20T14:00:01.12345679Z java.sql.SQLException: timeout
2026-12-20T14:00:02.5Z 2026-12-20 14:00:02,500 [WARN] [io-1] [Net] - Slow call
)~",
         0,
         {{T::ERROR,
           "Db",
           "Query 7 failed",
           "2026-12-20T14:00:01.123Z",
           "Query 7 failed\njava.sql.SQLException: timeout",
           {0}},
          {T::WARN, "Net", "Slow call", "2026-12-20T14:00:02.5Z", "", {2}}}},
        {"docker logs, colours",
         "default",
         "2026-12-20 14:00:00,000 [\x1b[32mINFO\x1b[0m] [main] [App] - \x1b]0;title\x07Up\n"
         "2026-12-20 14:00:01,000 [\x1b[1;31mERROR\x1b[0m] [main] [\x1b[36mDb\x1b[0m] - "
         "\x1b[1mQuery 7 failed\x1b[0m\x1b[K\n"
         "\x1b[31mjava.sql.SQLException: timeout\x1b[0m\n",
         1,
         {{T::ERROR,
           "Db",
           "Query 7 failed",
           "2026-12-20T14:00:01Z",
           "Query 7 failed\njava.sql.SQLException: timeout",
           {1}}}},
    };
    // The colour row just above sets escape sequences inside the brackets, around words and at the
    // line's end, and one sets a window title. They must be gone before the layout is matched, or
    // [ERROR] and [Db] would not read as plain fields; the exception line, coloured as a whole,
    // must still join the trace as bare text.
    return tools;
}

}  // namespace toolfixture
