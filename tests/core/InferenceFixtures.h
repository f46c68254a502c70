/*
 * Supplies a table of sample logs, each paired with the reading expected of it, for checking code
 * that must work out a log's layout from its text alone. fixtures() builds the table, a Fixture
 * couples a raw text with a list of Line values, and the two run in parallel: the first Line
 * describes the first text line, and so on, stack traces included. Nothing here parses or
 * compares. There is no shared state and no order of calls, since every call to fixtures() returns
 * a new table.
 */
#pragma once

// Small logs in the default output of common tools and systems, written from what they print,
// each with what every line must read as without naming a layout.

#include <string>
#include <vector>

namespace inferfixture {

// What one line reads as: 'E' an entry, 'D' a line of a level that is dropped (INFO, DEBUG, or
// a layout without levels), 'C' a continuation line. Levels are the titles' texts, or the
// word itself when it is not a known level.
struct Line {
    // Has no default, so every row must give it, and it comes first because the rows fill the
    // fields by position. A continuation line needs nothing more: {'C'} leaves the other fields as
    // empty strings. An unknown level word does not make a line 'D': PostgreSQL's LOG and
    // STATEMENT and MySQL's System are expected as 'E'. In the java.util.logging sample the level
    // stands on the second line, so the dated first line has no level and is 'D', while "SEVERE:
    // Connection failed" is 'C' despite its word.
    char kind;
    // A known level on an 'E' line is given by its title, whatever the log wrote: WARNING is WARN,
    // CRITICAL is FATAL, SEVERE is ERROR, and logcat's E is ERROR. A dropped line keeps the log's
    // own spelling, such as "INF", "I" or "mpm_event:notice". For syslog priorities the severity
    // is the number modulo 8: <34> gives 2 and reads as FATAL, <163> gives 3 and reads as ERROR,
    // while <14> gives 6 and <165> gives 5, so those lines are dropped and keep the bracketed
    // number as their level.
    const char* level = "";
    // Taken without its padding, so "[           main]" must give "main". The field ends at the
    // bracket that matches the opening one, not at the first closing one: Zookeeper's
    // "[QuorumPeer[myid=1]/0:0:...]" keeps its inner pair. It holds whatever stands in the
    // thread's place, even when that is no thread name, such as "pid 1234:tid 5678" from Apache
    // 2.4 or the code "MY-010116" from MySQL. Bare numbers are left out: gunicorn's [12345],
    // nginx's 29#29 and logcat's two id columns all expect an empty string here.
    const char* thread = "";
    // The logger, tag or program that wrote the line. A process number in brackets is cut off
    // while a part in parentheses stays: "sshd[1234]:" gives "sshd", and "crond(pam_unix)[2915]:"
    // gives "crond(pam_unix)". A source position counts as part of the name, so zap's
    // "server/main.go:42" is kept whole. Spring's column padding is dropped, yet the odd brackets
    // inside "o.a.c.c.C.[.[.[/].[dispatcherServlet]" must survive. Empty where the layout has no
    // such field, as with gunicorn or an access log.
    const char* process = "";
    const char* message = "";
    // An offset in the log is taken off: "10:30:46.456 +02:00" is expected as 08:30:46.456. A
    // stamp without an offset is taken as UTC and keeps its clock time. Trailing zeros of the
    // fraction are left out, and so is the dot when nothing remains: ".500" is written ".5" and
    // ",000" vanishes. A comparison therefore has to bring both sides to one form first. "1:05:00
    // PM" becomes 13:05:00.
    const char* time = "";  // UTC, "yyyy-MM-ddTHH:mm:ss.ffffff"
};

// One sample log with the reading of each of its lines. The rows are brace lists that fill the
// fields by position, so a new field belongs at the end with a default, or every row has to
// change. The text and the list of lines must be edited together: a log line added to one without
// the other shifts every later pair.
struct Fixture {
    // A label that tells the samples apart, for instance in a failed check; nothing in this header
    // looks a sample up by it. The pointer does not own its characters. That is fine for the
    // string literals used here, which live as long as the program, but a name put together at run
    // time would have to be kept alive elsewhere.
    const char* name;
    // The whole log, with a newline after each line, the last one included. Neighbouring literals
    // are joined with nothing between them, so only "\n" ends a log line, not the end of a source
    // line. The first sample shows it: eight literals hold five newlines and so make five log
    // lines. Leaving out one "\n" would melt two log lines into one, and the Line values after it
    // would describe the wrong text.
    std::string text;
    // One value for each line of the text, in the same order, with dropped and continuation lines
    // counted too. The first sample's five lines read D, E, C, C, E: a start message, an error,
    // the exception and its stack frame as two continuation lines, then a warning. Because the
    // position in the list is the line's position in the text, no line number is stored.
    std::vector<Line> lines;
};

// Marked inline so that several source files can include the header without defining the function
// twice. The table is returned by value and built anew on each call, strings and vectors included,
// so a test may change its copy without touching another's. Keep the result in a variable when
// parts of it are used later: a reference taken from fixtures()[0].text would dangle once the full
// expression ends.
inline std::vector<Fixture> fixtures() {
    // Samples whose stamps carry no year, such as syslog's "Jan 15", logcat's "01-15" and
    // Proxifier's "10.30", expect 2026, so the reader has to fill in that year for them to match.
    // Where a line holds both epoch seconds and a written date, the epoch decides: BGL's
    // 1117838570 gives 2005-06-03T22:42:50, although the text beside it says 15.42.50.675872, and
    // that fraction is not expected either. The second Spring sample puts a colon in every
    // message, so colons alone cannot show where the logger ends.
    return {
        {"Spring Boot 3.2 with an application name",
         "2024-01-15T10:30:45.123Z  INFO 12345 --- [demo] [           main] "
         "c.e.demo.DemoApplication                 : Starting DemoApplication\n"
         "2024-01-15T10:30:46.001Z ERROR 12345 --- [demo] [nio-8080-exec-1] "
         "o.a.c.c.C.[.[.[/].[dispatcherServlet]    : Servlet.service() failed\n"
         "java.lang.NullPointerException: null\n"
         "\tat com.example.Foo.bar(Foo.java:10)\n"
         "2024-01-15T10:30:47.500+01:00  WARN 12345 --- [demo] [nio-8080-exec-2] "
         "c.e.demo.Controller                      : Slow request 1200 ms\n",
         {{'D', "INFO", "main", "c.e.demo.DemoApplication", "Starting DemoApplication",
           "2024-01-15T10:30:45.123"},
          {'E', "ERROR", "nio-8080-exec-1", "o.a.c.c.C.[.[.[/].[dispatcherServlet]",
           "Servlet.service() failed", "2024-01-15T10:30:46.001"},
          {'C'},
          {'C'},
          {'E', "WARN", "nio-8080-exec-2", "c.e.demo.Controller", "Slow request 1200 ms",
           "2024-01-15T09:30:47.5"}}},
        {"Spring Boot 3.2 where every message holds a colon of its own",
         "2026-12-30T10:15:02.200+01:00 ERROR 4242 --- [demo] [nio-8080-exec-1] "
         "c.e.demo.OrderController                 : Order 123 failed: timeout after 30s\n"
         "java.lang.IllegalStateException: timeout\n"
         "2026-12-30T10:15:03.300+01:00 ERROR 4242 --- [demo] [nio-8080-exec-2] "
         "c.e.demo.OrderController                 : Order 124 failed: timeout after 31s\n"
         "2026-12-30T10:15:05.500+01:00 ERROR 4242 --- [demo] [nio-8080-exec-4] "
         "c.e.demo.PaymentService                  : Payment 77 rejected: card: expired\n"
         "2026-12-30T10:15:07.700+01:00  WARN 4242 --- [demo] [nio-8080-exec-6] "
         "c.e.demo.OrderController                 : Order 125 slow: 1200 ms\n",
         {{'E', "ERROR", "nio-8080-exec-1", "c.e.demo.OrderController",
           "Order 123 failed: timeout after 30s", "2026-12-30T09:15:02.2"},
          {'C'},
          {'E', "ERROR", "nio-8080-exec-2", "c.e.demo.OrderController",
           "Order 124 failed: timeout after 31s", "2026-12-30T09:15:03.3"},
          {'E', "ERROR", "nio-8080-exec-4", "c.e.demo.PaymentService",
           "Payment 77 rejected: card: expired", "2026-12-30T09:15:05.5"},
          {'E', "WARN", "nio-8080-exec-6", "c.e.demo.OrderController", "Order 125 slow: 1200 ms",
           "2026-12-30T09:15:07.7"}}},
        {"log4j2 with the logger before the thread",
         "2024-01-15 10:30:45,123 INFO  c.e.App [main] Application started\n"
         "2024-01-15 10:30:46,456 ERROR c.e.Db [pool-1-thread-2] Connection lost\n",
         {{'D', "INFO", "main", "c.e.App", "Application started", "2024-01-15T10:30:45.123"},
          {'E', "ERROR", "pool-1-thread-2", "c.e.Db", "Connection lost",
           "2024-01-15T10:30:46.456"}}},
        {"Python logging with a padded level",
         "2024-01-15 10:30:45,123 INFO     Worker started\n"
         "2024-01-15 10:30:46,789 WARNING  Queue is 90% full\n"
         "2024-01-15 10:30:47,000 CRITICAL Out of memory\n",
         {{'D', "INFO", "", "", "Worker started", "2024-01-15T10:30:45.123"},
          {'E', "WARN", "", "", "Queue is 90% full", "2024-01-15T10:30:46.789"},
          {'E', "FATAL", "", "", "Out of memory", "2024-01-15T10:30:47"}}},
        {"gunicorn",
         "[2024-01-15 10:30:45 +0000] [12345] [INFO] Starting gunicorn 21.2.0\n"
         "[2024-01-15 10:30:46 +0100] [12346] [ERROR] Exception in worker process\n"
         "Traceback (most recent call last):\n",
         {{'D', "INFO", "", "", "Starting gunicorn 21.2.0", "2024-01-15T10:30:45"},
          {'E', "ERROR", "", "", "Exception in worker process", "2024-01-15T09:30:46"},
          {'C'}}},
        {"Go's standard log",
         "2024/01/15 10:30:45 listening on :8080\n"
         "2024/01/15 10:30:46 http: TLS handshake error from 10.0.0.1:5555: EOF\n",
         {{'D', "", "", "", "listening on :8080", "2024-01-15T10:30:45"},
          {'D', "", "", "", "http: TLS handshake error from 10.0.0.1:5555: EOF",
           "2024-01-15T10:30:46"}}},
        {"zap's console encoder",
         "2024-01-15T10:30:45.123Z\tINFO\tserver/main.go:42\tserver started\t{\"port\": 8080}\n"
         "2024-01-15T10:30:46.456Z\tERROR\tserver/db.go:17\tfailed to connect\t{\"error\": "
         "\"timeout\"}\n",
         {{'D', "INFO", "", "server/main.go:42", "server started\t{\"port\": 8080}",
           "2024-01-15T10:30:45.123"},
          {'E', "ERROR", "", "server/db.go:17", "failed to connect\t{\"error\": \"timeout\"}",
           "2024-01-15T10:30:46.456"}}},
        {"Serilog's file sink",
         "2024-01-15 10:30:45.123 +00:00 [INF] Application started\n"
         "2024-01-15 10:30:46.456 +02:00 [ERR] Connection failed\n"
         "System.TimeoutException: The operation has timed out.\n",
         {{'D', "INF", "", "", "Application started", "2024-01-15T10:30:45.123"},
          {'E', "ERROR", "", "", "Connection failed", "2024-01-15T08:30:46.456"},
          {'C'}}},
        {"syslog (RFC 3164)",
         "Jan 15 10:30:45 myhost sshd[1234]: Failed password for root from 10.0.0.1 port 22\n"
         "Jan  5 09:00:01 myhost CRON[999]: (root) CMD (run-parts /etc/cron.hourly)\n"
         "Dec 31 23:59:59 myhost kernel: [ 1.234] eth0: link up\n",
         {{'D', "", "", "sshd", "Failed password for root from 10.0.0.1 port 22",
           "2026-01-15T10:30:45"},
          {'D', "", "", "CRON", "(root) CMD (run-parts /etc/cron.hourly)", "2026-01-05T09:00:01"},
          {'D', "", "", "kernel", "[ 1.234] eth0: link up", "2026-12-31T23:59:59"}}},
        {"syslog with priorities",
         "<34>Jan 15 10:30:45 myhost su: 'su root' failed for lonvick on /dev/pts/8\n"
         "<14>Jan 15 10:30:46 myhost app[77]: started\n",
         {{'E', "FATAL", "", "su", "'su root' failed for lonvick on /dev/pts/8",
           "2026-01-15T10:30:45"},
          {'D', "<14>", "", "app", "started", "2026-01-15T10:30:46"}}},
        {"syslog (RFC 5424)",
         "<163>1 2024-01-15T10:30:45.003Z myhost myapp 1234 ID47 - Disk quota exceeded\n"
         "<165>1 2024-01-15T10:30:46.000Z myhost myapp 1234 ID48 - Rotated logs\n",
         {{'E', "ERROR", "", "myapp", "- Disk quota exceeded", "2024-01-15T10:30:45.003"},
          {'D', "<165>", "", "myapp", "- Rotated logs", "2024-01-15T10:30:46"}}},
        {"nginx error log",
         "2024/01/15 10:30:45 [notice] 1#1: start worker processes\n"
         "2024/01/15 10:30:46 [error] 29#29: *5 open() \"/var/www/favicon.ico\" failed (2: No "
         "such file or directory), client: 10.0.0.1\n"
         "2024/01/15 10:30:47 [warn] 29#29: *6 an upstream response is buffered\n",
         {{'D', "notice", "", "", "start worker processes", "2024-01-15T10:30:45"},
          {'E', "ERROR", "", "",
           "*5 open() \"/var/www/favicon.ico\" failed (2: No such file or directory), client: "
           "10.0.0.1",
           "2024-01-15T10:30:46"},
          {'E', "WARN", "", "", "*6 an upstream response is buffered", "2024-01-15T10:30:47"}}},
        {"Apache 2.4 error log",
         "[Mon Jan 15 10:30:45.123456 2024] [mpm_event:notice] [pid 1234:tid 5678] AH00489: "
         "Apache/2.4.58 configured -- resuming normal operations\n"
         "[Mon Jan 15 10:30:46.000001 2024] [core:error] [pid 1235:tid 5679] [client "
         "10.0.0.1:5555] AH00126: Invalid URI in request GET /../ HTTP/1.1\n",
         {{'D', "mpm_event:notice", "pid 1234:tid 5678", "",
           "AH00489: Apache/2.4.58 configured -- resuming normal operations",
           "2024-01-15T10:30:45.123456"},
          {'E', "ERROR", "pid 1235:tid 5679", "",
           "[client 10.0.0.1:5555] AH00126: Invalid URI in request GET /../ HTTP/1.1",
           "2024-01-15T10:30:46.000001"}}},
        {"Apache 2.2 error log",
         "[Sun Dec 04 04:47:44 2005] [notice] workerEnv.init() ok /etc/httpd/conf/workers2\n"
         "[Sun Dec 04 04:47:44 2005] [error] mod_jk child workerEnv in error state 6\n",
         {{'D', "notice", "", "", "workerEnv.init() ok /etc/httpd/conf/workers2",
           "2005-12-04T04:47:44"},
          {'E', "ERROR", "", "", "mod_jk child workerEnv in error state 6",
           "2005-12-04T04:47:44"}}},
        {"PostgreSQL",
         "2024-01-15 10:30:45.123 UTC [1234] LOG:  database system is ready\n"
         "2024-01-15 10:30:46.456 UTC [1240] ERROR:  relation \"users\" does not exist\n"
         "2024-01-15 10:30:46.456 UTC [1240] STATEMENT:  SELECT * FROM users;\n"
         "2024-01-15 10:30:47.000 UTC [1241] FATAL:  password authentication failed\n",
         {{'E', "LOG", "", "", "database system is ready", "2024-01-15T10:30:45.123"},
          {'E', "ERROR", "", "", "relation \"users\" does not exist", "2024-01-15T10:30:46.456"},
          {'E', "STATEMENT", "", "", "SELECT * FROM users;", "2024-01-15T10:30:46.456"},
          {'E', "FATAL", "", "", "password authentication failed", "2024-01-15T10:30:47"}}},
        {"MySQL 8",
         "2024-01-15T10:30:45.123456Z 0 [System] [MY-010116] [Server] /usr/sbin/mysqld starting\n"
         "2024-01-15T10:30:46.000000Z 0 [Warning] [MY-010068] [Server] CA certificate is self "
         "signed.\n"
         "2024-01-15T10:30:47.000000Z 0 [ERROR] [MY-000067] [Server] unknown variable 'foo'.\n",
         {{'E', "System", "MY-010116", "Server", "/usr/sbin/mysqld starting",
           "2024-01-15T10:30:45.123456"},
          {'E', "WARN", "MY-010068", "Server", "CA certificate is self signed.",
           "2024-01-15T10:30:46"},
          {'E', "ERROR", "MY-000067", "Server", "unknown variable 'foo'.", "2024-01-15T10:30:47"}}},
        {"Tomcat catalina",
         "15-Jan-2024 10:30:45.123 INFO [main] org.apache.catalina.startup.Catalina.start "
         "Server startup in [1234] milliseconds\n"
         "15-Jan-2024 10:30:46.456 SEVERE [main] org.apache.catalina.core.StandardContext.start "
         "One or more listeners failed to start.\n"
         "15-Jan-2024 10:30:47.000 WARNING [http-nio-8080-exec-1] "
         "org.apache.catalina.loader.WebappClassLoaderBase.clear The web application appears to "
         "have started a thread\n",
         {{'D', "INFO", "main", "org.apache.catalina.startup.Catalina.start",
           "Server startup in [1234] milliseconds", "2024-01-15T10:30:45.123"},
          {'E', "ERROR", "main", "org.apache.catalina.core.StandardContext.start",
           "One or more listeners failed to start.", "2024-01-15T10:30:46.456"},
          {'E', "WARN", "http-nio-8080-exec-1",
           "org.apache.catalina.loader.WebappClassLoaderBase.clear",
           "The web application appears to have started a thread", "2024-01-15T10:30:47"}}},
        {"Android logcat threadtime",
         "01-15 10:30:45.123  1234  5678 I ActivityManager: Start proc 4321:com.example\n"
         "01-15 10:30:46.456  1234  5679 E AndroidRuntime: FATAL EXCEPTION: main\n"
         "01-15 10:30:46.457  1234  5679 W System.err: at com.example.Main.run(Main.java:5)\n",
         {{'D', "I", "", "ActivityManager", "Start proc 4321:com.example",
           "2026-01-15T10:30:45.123"},
          {'E', "ERROR", "", "AndroidRuntime", "FATAL EXCEPTION: main", "2026-01-15T10:30:46.456"},
          {'E', "WARN", "", "System.err", "at com.example.Main.run(Main.java:5)",
           "2026-01-15T10:30:46.457"}}},
        {"Rails",
         "I, [2024-01-15T10:30:45.123456 #12345]  INFO -- : Started GET \"/\" for 127.0.0.1\n"
         "E, [2024-01-15T10:30:46.456789 #12345] ERROR -- : ActiveRecord::RecordNotFound\n",
         {{'D', "INFO", "", "", "Started GET \"/\" for 127.0.0.1", "2024-01-15T10:30:45.123456"},
          {'E', "ERROR", "", "", "ActiveRecord::RecordNotFound", "2024-01-15T10:30:46.456789"}}},
        {"HDFS",
         "081109 203615 148 INFO dfs.DataNode$PacketResponder: PacketResponder 1 terminating\n"
         "081109 203807 222 WARN dfs.DataNode$DataXceiver: Got exception while serving blk_1\n",
         {{'D', "INFO", "", "dfs.DataNode$PacketResponder", "PacketResponder 1 terminating",
           "2008-11-09T20:36:15"},
          {'E', "WARN", "", "dfs.DataNode$DataXceiver", "Got exception while serving blk_1",
           "2008-11-09T20:38:07"}}},
        {"Spark",
         "17/06/09 20:10:40 INFO executor.CoarseGrainedExecutorBackend: Registered signal "
         "handlers for [TERM, HUP, INT]\n"
         "17/06/09 20:11:11 ERROR executor.Executor: Exception in task 0.0 in stage 1.0 (TID 1)\n",
         {{'D', "INFO", "", "executor.CoarseGrainedExecutorBackend",
           "Registered signal handlers for [TERM, HUP, INT]", "2017-06-09T20:10:40"},
          {'E', "ERROR", "", "executor.Executor", "Exception in task 0.0 in stage 1.0 (TID 1)",
           "2017-06-09T20:11:11"}}},
        {"Hadoop",
         "2015-10-18 18:01:47,978 INFO [main] org.apache.hadoop.mapreduce.v2.app.MRAppMaster: "
         "Created MRAppMaster\n"
         "2015-10-18 18:10:52,430 WARN [LeaseRenewer:msrabi@msra-sa-41:9000] "
         "org.apache.hadoop.hdfs.LeaseRenewer: Failed to renew lease for 30 seconds.\n",
         {{'D', "INFO", "main", "org.apache.hadoop.mapreduce.v2.app.MRAppMaster",
           "Created MRAppMaster", "2015-10-18T18:01:47.978"},
          {'E', "WARN", "LeaseRenewer:msrabi@msra-sa-41:9000",
           "org.apache.hadoop.hdfs.LeaseRenewer", "Failed to renew lease for 30 seconds.",
           "2015-10-18T18:10:52.43"}}},
        {"Zookeeper",
         "2015-07-29 17:41:44,747 - INFO  [QuorumPeer[myid=1]/0:0:0:0:0:0:0:0:2181:"
         "FastLeaderElection@774] - Notification time out: 3200\n"
         "2015-07-29 19:04:29,071 - WARN  [SendWorker:188978561024:QuorumCnxManager$SendWorker@688]"
         " - Send worker leaving thread\n",
         {{'D', "INFO", "QuorumPeer[myid=1]/0:0:0:0:0:0:0:0:2181:FastLeaderElection@774", "",
           "Notification time out: 3200", "2015-07-29T17:41:44.747"},
          {'E', "WARN", "SendWorker:188978561024:QuorumCnxManager$SendWorker@688", "",
           "Send worker leaving thread", "2015-07-29T19:04:29.071"}}},
        {"BGL",
         "- 1117838570 2005.06.03 R02-M1-N0-C:J12-U11 2005-06-03-15.42.50.675872 "
         "R02-M1-N0-C:J12-U11 RAS KERNEL INFO instruction cache parity error corrected\n"
         "KERNDTLB 1118536327 2005.06.11 R30-M0-N9-C:J16-U01 2005-06-11-19.18.47.441681 "
         "R30-M0-N9-C:J16-U01 RAS KERNEL FATAL data TLB error interrupt\n",
         {{'D', "INFO", "", "KERNEL", "instruction cache parity error corrected",
           "2005-06-03T22:42:50"},
          {'E', "FATAL", "", "KERNEL", "data TLB error interrupt", "2005-06-12T00:32:07"}}},
        {"HPC",
         "134681 node-246 unix.hw state_change.unavailable 1077804742 1 Component State Change: "
         "Component \"alt0\" is in the unavailable state\n"
         "2560 node-2 node status 1077804750 1 running\n",
         {{'D', "", "", "",
           "Component State Change: Component \"alt0\" is in the unavailable state",
           "2004-02-26T14:12:22"},
          {'D', "", "", "", "running", "2004-02-26T14:12:30"}}},
        {"Thunderbird",
         "- 1131566461 2005.11.09 dn228 Nov 9 12:01:01 dn228/dn228 crond(pam_unix)[2915]: "
         "session closed for user root\n"
         "- 1131566462 2005.11.09 dn229 Nov 9 12:01:02 dn229/dn229 kernel: eth0: link up\n",
         {{'D', "", "", "crond(pam_unix)", "session closed for user root", "2005-11-09T20:01:01"},
          {'D', "", "", "kernel", "eth0: link up", "2005-11-09T20:01:02"}}},
        {"Windows CBS",
         "2016-09-28 04:30:30, Info                  CBS    Loaded Servicing Stack v6.1\n"
         "2016-09-28 04:30:31, Error                 CSI    00000001@2016/9/28:20:30:31.455 "
         "WcpInitialize called\n",
         {{'D', "Info", "", "CBS", "Loaded Servicing Stack v6.1", "2016-09-28T04:30:30"},
          {'E', "ERROR", "", "CSI", "00000001@2016/9/28:20:30:31.455 WcpInitialize called",
           "2016-09-28T04:30:31"}}},
        {"Linux syslog",
         "Jun 14 15:16:01 combo sshd(pam_unix)[19939]: authentication failure; uid=0\n"
         "Jun 15 04:06:18 combo su(pam_unix)[21416]: session opened for user cyrus\n",
         {{'D', "", "", "sshd(pam_unix)", "authentication failure; uid=0", "2026-06-14T15:16:01"},
          {'D', "", "", "su(pam_unix)", "session opened for user cyrus", "2026-06-15T04:06:18"}}},
        {"macOS",
         "Jul  1 09:00:55 calvisitor-10-105-160-95 kernel[0]: IOThunderboltSwitch<0>(0x0) port = "
         "11\n"
         "Jul  1 09:01:05 calvisitor-10-105-160-95 com.apple.CDScheduler[43]: Thermal pressure\n",
         {{'D', "", "", "kernel", "IOThunderboltSwitch<0>(0x0) port = 11", "2026-07-01T09:00:55"},
          {'D', "", "", "com.apple.CDScheduler", "Thermal pressure", "2026-07-01T09:01:05"}}},
        {"HealthApp",
         "20171223-22:15:29:606|Step_LSC|30002312|onStandStepChanged 3579\n"
         "20171223-22:15:29:633|Step_StandReportReceiver|30002312|onReceive action\n",
         {{'D', "", "", "Step_LSC", "onStandStepChanged 3579", "2017-12-23T22:15:29.606"},
          {'D', "", "", "Step_StandReportReceiver", "onReceive action",
           "2017-12-23T22:15:29.633"}}},
        {"OpenSSH",
         "Dec 10 06:55:46 LabSZ sshd[24200]: reverse mapping checking getaddrinfo failed\n"
         "Dec 10 06:55:48 LabSZ sshd[24201]: Invalid user webmaster from 173.234.31.186\n",
         {{'D', "", "", "sshd", "reverse mapping checking getaddrinfo failed",
           "2026-12-10T06:55:46"},
          {'D', "", "", "sshd", "Invalid user webmaster from 173.234.31.186",
           "2026-12-10T06:55:48"}}},
        {"OpenStack",
         "nova-api.log.1.2017-05-16_13:53:08 2017-05-16 00:00:00.008 25746 INFO "
         "nova.osapi_compute.wsgi.server [req-38101a0b 113d3a99 54fadb41 - - -] 10.11.10.1 \"GET "
         "/v2/servers/detail HTTP/1.1\" status: 200\n"
         "nova-compute.log.1.2017-05-16_13:55:31 2017-05-16 00:00:04.500 2931 ERROR "
         "nova.compute.manager [req-3ea4052c - - - - -] Instance failed to spawn\n",
         {{'D', "INFO", "req-38101a0b 113d3a99 54fadb41 - - -", "nova.osapi_compute.wsgi.server",
           "10.11.10.1 \"GET /v2/servers/detail HTTP/1.1\" status: 200", "2017-05-16T00:00:00.008"},
          {'E', "ERROR", "req-3ea4052c - - - - -", "nova.compute.manager",
           "Instance failed to spawn", "2017-05-16T00:00:04.5"}}},
        {"Proxifier",
         "[10.30 16:49:06] chrome.exe - proxy.cse.cuhk.edu.hk:5070 open through proxy HTTPS\n"
         "[10.30 16:49:07] chrome.exe - proxy.cse.cuhk.edu.hk:5070 close, 0 bytes sent\n",
         {{'D', "", "", "chrome.exe", "proxy.cse.cuhk.edu.hk:5070 open through proxy HTTPS",
           "2026-10-30T16:49:06"},
          {'D', "", "", "chrome.exe", "proxy.cse.cuhk.edu.hk:5070 close, 0 bytes sent",
           "2026-10-30T16:49:07"}}},
        {"Java util.logging's first line",
         "Jan 15, 2024 10:30:45 AM com.example.App main\n"
         "SEVERE: Connection failed\n"
         "Jan 15, 2024 1:05:00 PM com.example.App stop\n"
         "INFO: Stopped\n",
         {{'D', "", "", "", "com.example.App main", "2024-01-15T10:30:45"},
          {'C'},
          {'D', "", "", "", "com.example.App stop", "2024-01-15T13:05:00"},
          {'C'}}},
        {"Apache access log",
         "10.0.0.1 - - [15/Jan/2024:10:30:45 +0100] \"GET / HTTP/1.1\" 200 1234\n"
         "10.0.0.2 - bob [15/Jan/2024:10:30:46 +0100] \"POST /login HTTP/1.1\" 401 12\n",
         {{'D', "", "", "", "\"GET / HTTP/1.1\" 200 1234", "2024-01-15T09:30:45"},
          {'D', "", "", "", "\"POST /login HTTP/1.1\" 401 12", "2024-01-15T09:30:46"}}},
        {"Django's development server",
         "[15/Jan/2024 10:30:45] \"GET / HTTP/1.1\" 200 1234\n"
         "[15/Jan/2024 10:30:46] \"GET /missing HTTP/1.1\" 404 179\n",
         {{'D', "", "", "", "\"GET / HTTP/1.1\" 200 1234", "2024-01-15T10:30:45"},
          {'D', "", "", "", "\"GET /missing HTTP/1.1\" 404 179", "2024-01-15T10:30:46"}}},
        {"epoch seconds and milliseconds",
         "1705314645.250 ERROR worker: job 7 failed\n"
         "1705314646 WARN worker: job 8 slow\n",
         {{'E', "ERROR", "", "worker", "job 7 failed", "2024-01-15T10:30:45.25"},
          {'E', "WARN", "", "worker", "job 8 slow", "2024-01-15T10:30:46"}}},
        {"epoch milliseconds",
         "1705314645250 [ERROR] job 7 failed\n"
         "1705314646000 [WARN] job 8 slow\n",
         {{'E', "ERROR", "", "", "job 7 failed", "2024-01-15T10:30:45.25"},
          {'E', "WARN", "", "", "job 8 slow", "2024-01-15T10:30:46"}}},
        {"the default layout with '.' and microseconds",
         "2026-12-20 14:03:59.120456 [ERROR] [main] [OrderService] - Disk 3 full\n"
         "\tat com.acme.Disk.write(Disk.java:42)\n"
         "2026-12-20 14:04:00.5 [WARN] [io-1] [Gateway] - Slow call\n"
         "2026-12-20 14:04:01 [INFO] [main] [Boot] - Started\n",
         {{'E', "ERROR", "main", "OrderService", "Disk 3 full", "2026-12-20T14:03:59.120456"},
          {'C'},
          {'E', "WARN", "io-1", "Gateway", "Slow call", "2026-12-20T14:04:00.5"},
          {'D', "INFO", "main", "Boot", "Started", "2026-12-20T14:04:01"}}},
    };
}

}  // namespace inferfixture
