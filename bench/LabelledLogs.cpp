/*
 * Makes artificial log lines whose kind of event is known, and scores how well a grouping of such
 * lines found the kinds again. labelledSystems goes through a table of message templates by
 * system, draws a template for each line by weight, has its placeholders filled with random values
 * and stores the template's index as the label. groupingAccuracy then compares those labels with
 * the record each line was put in. Each system has a random generator of its own, and every choice
 * for that system advances the same state, so an extra draw changes what comes after it.
 */
#include "LabelledLogs.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

namespace {

// Each system's templates, as its logs write them: {kind} or {kind:argument} is a value
// filled in anew for every line (see Filler). A template is one kind of event; two that
// differ in one word ("VM Started" and "VM Stopped") are two kinds.
struct SystemTemplates {
    // Goes into each line as the logger name and into the seed of the system's generator, so a new
    // name changes the values and the choice of templates as well.
    const char* name;
    // The position in this list is the label of the lines made from the template. Reordering the
    // list renumbers the labels, and also gives the templates other weights, since these are drawn
    // in list order.
    std::vector<const char*> templates;
};

// The table is built at the first call and lives until the program ends, so references to its
// entries stay valid.
const std::vector<SystemTemplates>& systemTemplates() {
    // A system needs at least one template, because the draw by weight reads the first weight
    // without a check. The same text entered twice would give two labels to lines that no grouping
    // could tell apart. Some templates differ only at their end, such as the two authentication
    // failures with and without a user; they still count as two kinds.
    static const std::vector<SystemTemplates> all = {
        {"HDFS",
         {"Receiving block {blk} src: /{ip}:{port} dest: /{ip}:50010",
          "PacketResponder {int:0-2} for block {blk} terminating",
          "Received block {blk} of size {int:1024-67108864} from /{ip}",
          "BLOCK* NameSystem.addStoredBlock: blockMap updated: {ip}:50010 is added to {blk} size "
          "{int:1024-67108864}",
          "BLOCK* NameSystem.allocateBlock: {path} {blk}", "Verification succeeded for {blk}",
          "Deleting block {blk} file {path}",
          "BLOCK* NameSystem.delete: {blk} is added to invalidSet of {ip}:50010",
          "{ip}:50010 Served block {blk} to /{ip}",
          "{ip}:50010:Got exception while serving {blk} to /{ip}:",
          "Exception in receiveBlock for block {blk} java.io.IOException: Connection reset by peer",
          "writeBlock {blk} received exception java.io.IOException: Could not read from stream",
          "{ip}:50010 Starting thread to transfer block {blk} to {ip}:50010",
          "BLOCK* ask {ip}:50010 to replicate {blk} to datanode(s) {ip}:50010",
          "PendingReplicationMonitor timed out block {blk}"}},
        {"Hadoop",
         {"Progress of TaskAttempt {attempt} is : {float:0-1}",
          "Assigned container {container} to {attempt}",
          "{attempt} TaskAttempt Transitioned from {word:NEW|UNASSIGNED|ASSIGNED|RUNNING} to "
          "{word:UNASSIGNED|ASSIGNED|RUNNING|SUCCEEDED}",
          "Address change detected. Old: {host}/{ip}:8030 New: {host}:8030",
          "ERROR IN CONTACTING RM.",
          "Retrying connect to server: {host}/{ip}:8030. Already tried {int:0-9} time(s); retry "
          "policy is RetryUpToMaximumCountWithFixedSleep(maxRetries=10, sleepTime=1000 "
          "MILLISECONDS)",
          "Failed to renew lease for [DFSClient_NONMAPREDUCE_{int:1-999999}_1] for {int:1-900} "
          "seconds.  Will retry shortly ...",
          "Reduce slow start threshold not met. completedMapsForReduceSlowstart {int:1-20}",
          "Recalculating schedule, headroom=<memory:{int:0-9000}, vCores:{int:-5-5}>",
          "Diagnostics report from {attempt}: Container killed by the ApplicationMaster.",
          "KILLING {attempt}", "Task '{attempt}' done.",
          "Processing the event EventType: CONTAINER_REMOTE_LAUNCH for container {container} "
          "taskAttempt {attempt}",
          "Processing the event EventType: CONTAINER_REMOTE_CLEANUP for container {container} "
          "taskAttempt {attempt}",
          "Num completed Tasks: {int:1-40}"}},
        {"Spark",
         {"Running task {float:0-40} in stage {float:0-30} (TID {int:1-9000})",
          "Finished task {float:0-40} in stage {float:0-30} (TID {int:1-9000}). {int:900-3000} "
          "bytes result sent to driver",
          "Got assigned task {int:1-9000}",
          "Block {rdd} stored as values in memory (estimated size {float:1-900} KB, free "
          "{float:1-900} MB)",
          "Found block {rdd} locally", "Started reading broadcast variable {int:0-99}",
          "Reading broadcast variable {int:0-99} took {int:1-90} ms",
          "Partition {rdd} not found, computing it", "Changing view acls to: {user}",
          "Registered signal handlers for [TERM, HUP, INT]",
          "Successfully started service 'sparkExecutorActorSystem' on port {port}.",
          "Lost executor {int:1-40} on {host}: Container killed by YARN for exceeding memory "
          "limits.",
          "Executor is trying to kill task {float:0-40} in stage {float:0-30} (TID {int:1-9000})",
          "Removed broadcast_{int:0-99}_piece0 on {ip}:{port} in memory (size: {float:1-99} KB, "
          "free: {float:1-900} MB)"}},
        {"Zookeeper",
         {"Accepted socket connection from /{ip}:{port}",
          "Client attempting to establish new session at /{ip}:{port}",
          "Established session 0x{hex:15} with negotiated timeout {int:4000-40000} for client "
          "/{ip}:{port}",
          "Closed socket connection for client /{ip}:{port} which had sessionid 0x{hex:15}",
          "Closed socket connection for client /{ip}:{port} (no session established for client)",
          "Expiring session 0x{hex:15}, timeout of {int:4000-40000}ms exceeded",
          "Processed session termination for sessionid: 0x{hex:15}",
          "Connection broken for id {int:1-5}, my id = {int:1-5}, error =",
          "Interrupted while waiting for message on queue", "Send worker leaving thread",
          "Cannot open channel to {int:1-5} at election address /{ip}:3888",
          "Notification time out: {int:400-60000}", "caught end of stream exception",
          "Exception causing close of session 0x{hex:15} due to java.io.IOException: "
          "ZooKeeperServer not running",
          "Got user-level KeeperException when processing sessionid:0x{hex:15} type:create "
          "cxid:0x{hex:2} zxid:0x{hex:9} txntype:-1 reqpath:n/a Error Path:{path} "
          "Error:KeeperErrorCode = NodeExists for {path}"}},
        {"OpenSSH",
         {"Failed password for {user} from {ip} port {port} ssh2",
          "Failed password for invalid user {user} from {ip} port {port} ssh2",
          "Invalid user {user} from {ip}", "input_userauth_request: invalid user {user} [preauth]",
          "pam_unix(sshd:auth): authentication failure; logname= uid=0 euid=0 tty=ssh ruser= "
          "rhost={ip}  user={user}",
          "pam_unix(sshd:auth): authentication failure; logname= uid=0 euid=0 tty=ssh ruser= "
          "rhost={ip}",
          "pam_unix(sshd:auth): check pass; user unknown",
          "Received disconnect from {ip}: 11: Bye Bye [preauth]",
          "Connection closed by {ip} [preauth]",
          "reverse mapping checking getaddrinfo for {host} [{ip}] failed - POSSIBLE BREAK-IN "
          "ATTEMPT!",
          "Did not receive identification string from {ip}",
          "Accepted password for {user} from {ip} port {port} ssh2",
          "message repeated {int:2-9} times: [ Failed password for root from {ip} port {port} "
          "ssh2]",
          "PAM {int:2-5} more authentication failures; logname= uid=0 euid=0 tty=ssh ruser= "
          "rhost={ip}  user=root",
          "Disconnecting: Too many authentication failures for {user} [preauth]",
          "error: Received disconnect from {ip}: 3: com.jcraft.jsch.JSchException: Auth fail "
          "[preauth]"}},
        {"Proxifier",
         {"{app} - {domain}:{port} open through proxy {proxy}:{port} HTTPS",
          "{app} - {domain}:{port} open through proxy {proxy}:{port} SOCKS5",
          "{app} *64 - {domain}:{port} open through proxy {proxy}:{port} HTTPS",
          "{app} - {domain}:{port} close, {int:0-99999} bytes sent, {int:0-99999} bytes received, "
          "lifetime {life}",
          "{app} - {domain}:{port} close, {int:0-99999} bytes ({float:1-999} KB) sent, "
          "{int:0-99999} bytes ({float:1-999} KB) received, lifetime {life}",
          "{app} - {domain}:{port} error : Could not connect through proxy {proxy}:{port} - "
          "Proxy server cannot establish a connection with the target, status code 403",
          "{app} - {domain}:{port} error : A connection request was canceled before the "
          "completion.",
          "{app} *64 - {domain}:{port} close, {int:0-99999} bytes sent, {int:0-99999} bytes "
          "received, lifetime {life}"}},
        {"OpenStack",
         {"{ip} \"GET /v2/{hex:32}/servers/detail HTTP/1.1\" status: 200 len: {int:1000-2000} "
          "time: {float:0-1}",
          "{ip} \"POST /v2/{hex:32}/os-server-external-events HTTP/1.1\" status: 200 len: "
          "{int:300-400} time: {float:0-1}",
          "[instance: {uuid}] VM Started (Lifecycle Event)",
          "[instance: {uuid}] VM Stopped (Lifecycle Event)",
          "[instance: {uuid}] VM Paused (Lifecycle Event)",
          "[instance: {uuid}] VM Resumed (Lifecycle Event)",
          "[instance: {uuid}] Terminating instance",
          "[instance: {uuid}] Deleting instance files {path}",
          "[instance: {uuid}] Deletion of {path} complete",
          "[instance: {uuid}] Took {float:0-30} seconds to destroy the instance on the "
          "hypervisor.",
          "[instance: {uuid}] Took {float:0-30} seconds to build instance.",
          "[instance: {uuid}] Attempting claim: memory {int:512-4096} MB, disk {int:1-40} GB, "
          "vcpus {int:1-8} CPU",
          "[instance: {uuid}] Claim successful", "image {uuid} at ({path}): checking",
          "Active base files: {path}",
          "The instance sync for host '{host}' did not match. Re-created its InstanceList.",
          "Final resource view: name={host} phys_ram={int:1000-90000}MB used_ram={int:512-9000}MB "
          "phys_disk={int:10-99}GB used_disk={int:0-40}GB total_vcpus={int:1-16} "
          "used_vcpus={int:0-8} pci_stats=[]"}},
        {"Linux",
         {"session opened for user {user} by (uid={int:0-1000})", "session closed for user {user}",
          "authentication failure; logname= uid=0 euid=0 tty=NODEVssh ruser= rhost={host}",
          "authentication failure; logname= uid=0 euid=0 tty=NODEVssh ruser= rhost={host}  "
          "user={user}",
          "check pass; user unknown",
          "connection from {ip} ({host}) at {day} {mon} {int:1-28} {time} 2005",
          "ALERT exited abnormally with [1]", "Kerberos authentication failed",
          "FAILED LOGIN {int:1-3} FROM ({host}) FOR {user}, Authentication failure",
          "Out of Memory: Killed process {int:100-30000} ({word:httpd|java|mysqld|sendmail}).",
          "cupsd shutdown succeeded", "cupsd startup succeeded",
          "audit({int:1100000000-1130000000}.{int:100-999}:{int:1-9}): initialized",
          "Initializing CPU#{int:0-7}",
          "warning: can't get client address: Connection reset by peer",
          "Couldn't authenticate user"}},
        {"Android",
         {"acquire lock={int:10000000-299999999}, flags=0x{hex:1}, tag=\"{tag}\", name={pkg}, "
          "ws=WorkSource{{int:1000-19999}}, uid={int:1000-19999}, pid={int:100-30000}",
          "release lock={int:10000000-299999999}, flags=0x{hex:1}, tag=\"{tag}\", name={pkg}, "
          "ws=WorkSource{{int:1000-19999}}, uid={int:1000-19999}, pid={int:100-30000}",
          "setSystemUiVisibility vis={hex:1} mask={hex:8} oldVal={hex:2} newVal={hex:2} "
          "diff={hex:2} fullscreenStackVis=0x0 dockedStackVis=0x0",
          "getRingerModeInternal",
          "Skipping AppWindowToken{{hex:7} token=Token{{hex:7} ActivityRecord{{hex:7} u0 "
          "{pkg}/.{activity} t{int:1-900}}}} -- going to hide",
          "cancelNotification,index:{int:0-20}", "onStartJob: {pkg}",
          "Failed to get thread priority for pid {int:100-30000}: No such process",
          "updateTrafficStats: Mobile data is disabled for {pkg}",
          "startActivity: {pkg}/.{activity} from uid {int:1000-19999}",
          "Bad call made by uid {int:1000-19999}. Package \"{pkg}\" does not belong to uid "
          "{int:1000-19999}.",
          "isNotificationPolicyAccessGranted: {word:true|false}"}},
        {"Apache",
         {"jk2_init() Found child {int:1000-9999} in scoreboard slot {int:6-10}",
          "workerEnv.init() ok /etc/httpd/conf/workers2.properties",
          "mod_jk child workerEnv in error state {int:6-10}",
          "[client {ip}] Directory index forbidden by rule: {path}",
          "jk2_init() Can't find child {int:1000-9999} in scoreboard",
          "mod_jk child init {int:1-2} {int:-2-0}", "[client {ip}] File does not exist: {path}",
          "caught SIGTERM, shutting down",
          "child process {int:1000-9999} still did not exit, sending a SIGTERM",
          "Digest: generating secret for digest authentication ...",
          "[client {ip}] script not found or unable to stat: {path}"}},
        {"BGL",
         {"instruction cache parity error corrected", "data TLB error interrupt",
          "{int:1-9999} double-hummer alignment exceptions", "generating core.{int:1-9999}",
          "CE sym {int:0-40}, at 0x{hex:8}, mask 0x{hex:2}",
          "ciod: failed to read message prefix on control stream (CioStream socket to "
          "{ip}:{port}",
          "ciod: Error reading message prefix after LOGIN_MESSAGE on CioStream socket to "
          "{ip}:{port}: Link has been severed",
          "ciod: LOGIN chdir({path}) failed: No such file or directory",
          "total of {int:1-40} ddr error(s) detected and corrected",
          "machine check interrupt (bit=0x{hex:2}): L2 dcache unit data parity error",
          "rts: kernel terminated for reason {int:1000-1010}",
          "MidplaneSwitchController performing bit sparing on {bglnode} bit {int:0-40}",
          "instruction address: 0x{hex:8}", "data address: 0x{hex:8}",
          "{int:1-99} L3 EDRAM error(s) (dcr 0x{hex:4}) detected and corrected",
          "Lustre mount FAILED : {bglnode} : block_id : location"}},
        {"Windows",
         {"Loaded Servicing Stack v{ver} with Core: "
          "C:\\Windows\\winsxs\\amd64_microsoft-windows-servicingstack_31bf3856ad364e35_{ver}_none_"
          "{hex:16}\\cbscore.dll",
          "Session: {int:30000000-31000000}_{int:1000000000-4000000000} initialized by client "
          "WindowsUpdateAgent.",
          "Session: {int:30000000-31000000}_{int:1000000000-4000000000} finalized. Reboot "
          "required: no [HRESULT = 0x00000000 - S_OK]",
          "Warning: Unrecognized packageExtended attribute.",
          "Expecting attribute name [HRESULT = 0x800f080d - CBS_E_MANIFEST_INVALID_ITEM]",
          "Failed to get next element [HRESULT = 0x800f080d - CBS_E_MANIFEST_INVALID_ITEM]",
          "Read out cached package applicability for package: "
          "Package_for_KB{int:2000000-3999999}~31bf3856ad364e35~amd64~~{ver}, ApplicableState: "
          "{int:0-112}, CurrentState:{int:0-112}",
          "SQM: Initializing online with Windows opt-in: False",
          "SQM: Cleaning up report files older than 10 days.",
          "Starting TrustedInstaller initialization.", "Ending TrustedInstaller initialization.",
          "Failed to internally open package. [HRESULT = 0x800f0805 - CBS_E_INVALID_PACKAGE]",
          "Doqe: Recording result: 0x00000000, for Inf: "
          "{word:netrtl|usbport|hdaudio|msmouse}.inf"}},
        {"Mac",
         {"ARPT: {float:600000-700000}: wl0: wl_update_tcpkeep_seq: Original Seq: "
          "{int:100000-9999999}, Ack: {int:100000-9999999}, Win size: {int:100-9000}",
          "ARPT: {float:600000-700000}: wl0: MDNS: IPV4 Addr: {ip}",
          "Sandbox: com.apple.Addres({int:100-9999}) deny(1) network-outbound "
          "/private/var/run/mDNSResponder",
          "en0: channel changed to {int:1-161}",
          "AirPort: Link Down on awdl0. Reason 1 (Unspecified).", "AirPort: Link Up on en0",
          "{bundle}: connection invalid",
          "Thermal pressure state: {int:0-2} Memory pressure state: {int:0-2}",
          "PM response took {int:1-999} ms ({int:10-99}, powerd)",
          "objc[{int:100-9999}]: Class {word:FIFinderSyncExtensionHost|AMSupportURLSession} is "
          "implemented in both {path} and {path}. One of the two will be used. Which one is "
          "undefined.",
          "kern_open_file_for_direct_io took {int:1-999} ms",
          "hibernate_page_list_setall time: {int:100-999} ms",
          "Unable to bootstrap_look_up port with name .com.apple.{word:metadata|finder|dock}.gui. "
          ": "
          "unknown error code"}},
    };
    return all;
}

// The mixing step of splitmix64. Each operation in it can be undone, so two different inputs never
// give the same output, and inputs that lie close together, such as small seeds, come out far
// apart.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Supplies the random values for one system's lines. It serves both the choice of templates and
// the text of the placeholders, so the two draw from one sequence and cannot be changed
// independently.
class Filler {
  public:
    explicit Filler(uint64_t seed) : state_(seed) {}
    // The mixed value is both the result and the next state; mix adds a constant first, so a state
    // of zero does not stay zero.
    uint64_t next() { return state_ = mix(state_); }
    // Gives a value from 0 to n - 1. For n == 0 it returns 0 without drawing, which avoids a
    // division by zero and leaves the state as it was.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    template <size_t N>
    const char* pick(const char* const (&list)[N]) {
        // N is taken from the array itself, so a pool can grow or shrink without a count to keep
        // in step.
        return list[below(N)];
    }

    // Turns one placeholder into text: kind selects the branch, and arg, which may be empty, is
    // read by the int, float, hex and word branches only. Composite kinds call fill again for
    // their parts, so a single placeholder can use up many draws.
    std::string fill(std::string_view kind, std::string_view arg) {
        // None of these names holds a digit, so lines of one template with different users differ
        // in their letters. A grouping that ignores only digits keeps them apart.
        static const char* const USERS[] = {
            "root",      "admin",   "test",  "oracle", "guest",   "postgres", "ubuntu", "git",
            "nagios",    "ftp",     "mysql", "deploy", "jenkins", "alice",    "bob",    "carol",
            "webmaster", "support", "info",  "cyrus",  "news",    "backup",   "pi",     "user"};
        // The hosts differ in shape as well as in name: some have dots, some dashes, some digits
        // and one is a plain word. One template therefore gives lines with quite different text in
        // the same place.
        static const char* const HOSTS[] = {
            "node-12.cluster.local",     "hadoop-worker-7", "mesos-slave-03", "db01.prod",
            "ip-10-0-4-17.ec2.internal", "compute-2-14",    "web-frontend-a", "localhost",
            "mail.example.org",          "ns1.dnsprov.net", "lab-pc07",       "r02-switch"};
        static const char* const APPS[] = {"chrome.exe",           "firefox.exe", "Dropbox.exe",
                                           "svchost.exe",          "OUTLOOK.EXE", "Teams.exe",
                                           "git-remote-https.exe", "SkypeApp.exe"};
        // One entry is a numeric address among the names, so this value is not letters in every
        // line.
        static const char* const DOMAINS[] = {"www.google.com",
                                              "clients4.google.com",
                                              "api.github.com",
                                              "outlook.office365.com",
                                              "d3c33hcgiwev3.cloudfront.net",
                                              "ssl.gstatic.com",
                                              "update.microsoft.com",
                                              "cdn.jsdelivr.net",
                                              "192.168.10.12"};
        static const char* const PROXIES[] = {"proxy.cse.example.edu", "gw-proxy.corp.local",
                                              "10.1.1.1"};
        static const char* const PKGS[] = {
            "com.android.systemui", "com.google.android.gms", "com.tencent.mm", "com.whatsapp",
            "com.android.phone",    "com.spotify.music",      "android"};
        // The last tag contains spaces. Lines of one template can therefore differ in their number
        // of words, which matters to a grouping that compares them word by word.
        static const char* const TAGS[] = {"WindowManager",     "*alarm*",  "NlpWakeLock",
                                           "GCM_CONN_ALARM",    "AudioMix", "RILJ_ACK_WL",
                                           "Wake lock for sync"};
        static const char* const ACTIVITIES[] = {"MainActivity", "LauncherActivity",
                                                 "SettingsActivity", "ChatActivity"};
        static const char* const BUNDLES[] = {"com.apple.CoreSimulator.SimDevice",
                                              "com.apple.WebKit.Networking", "com.apple.cloudd",
                                              "com.apple.Safari"};
        static const char* const DIRS[] = {"/var/lib/nova/instances",  "/user/root/rand",
                                           "/home/bgl/runs",           "/usr/local/apache/htdocs",
                                           "/tmp/hadoop-yarn/staging", "/data/app",
                                           "/Library/Caches"};
        static const char* const FILES[] = {"part-00012", "_temporary", "index.html", "job.xml",
                                            "core",       "libfoo.so",  "data"};
        static const char* const DAYS[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        if (kind == "int") {
            // The range used by a bare {int}, with both ends included.
            int64_t lo = 0, hi = 100000;
            if (!arg.empty()) {
                // The search starts at 1 so that a leading minus belongs to the lower bound: in
                // "-5-5" the dash is found at 2, which gives -5 and 5. With no dash, npos + 1
                // wraps to 0 and both bounds are the whole number, so "7" gives 7 each time.
                const size_t dash = arg.find('-', 1);
                lo = std::stoll(std::string(arg.substr(0, dash)));
                hi = std::stoll(std::string(arg.substr(dash + 1)));
            }
            // The + 1 makes the upper bound reachable. For -5 to 5 there are 11 values, so the
            // offset is 0 to 10 and the result -5 to 5. The bounds must be in rising order.
            return std::to_string(lo +
                                  static_cast<int64_t>(below(static_cast<uint64_t>(hi - lo + 1))));
        }
        if (kind == "float") {
            // Unlike in the int branch the dash is searched from the start, so bounds here must
            // not be negative.
            const int64_t lo =
                arg.empty() ? 0 : std::stoll(std::string(arg.substr(0, arg.find('-'))));
            const int64_t hi =
                arg.empty() ? 100 : std::stoll(std::string(arg.substr(arg.find('-') + 1)));
            // The bounds hold for the whole part only, with both ends included. A range of 0-1 can
            // give 1.999, as the fraction is drawn on its own.
            const uint64_t whole =
                static_cast<uint64_t>(lo) + below(static_cast<uint64_t>(hi - lo + 1));
            // The fraction is written without leading zeros, so its length varies from one to
            // three digits: a draw of 7 gives ".7", not ".007".
            return std::to_string(whole) + "." + std::to_string(below(1000));
        }
        if (kind == "port") {
            // Gives 1024 to 65023, so the result is a valid port outside the privileged range.
            return std::to_string(1024 + below(64000));
        }
        if (kind == "ip") {
            // The first number is 10 to 209 and the last 1 to 254, so no address ends in 0 or 255.
            return std::to_string(10 + below(200)) + "." + std::to_string(below(256)) + "." +
                   std::to_string(below(256)) + "." + std::to_string(1 + below(254));
        }
        if (kind == "blk") {
            // About half of the ids get a minus sign. The number has 19 digits at each draw and
            // stays below 9 * 10^18, so it would also fit a signed 64-bit integer.
            return std::string("blk_") + (below(2) ? "-" : "") +
                   std::to_string(1000000000000000000ULL + below(8000000000000000000ULL));
        }
        if (kind == "hex") {
            // Here the argument is a length and not a range: {hex:15} gives 15 digits, and a bare
            // {hex} gives 8. Leading zeros may occur.
            const size_t n = arg.empty() ? 8 : std::stoul(std::string(arg));
            static const char DIGITS[] = "0123456789abcdef";
            std::string out;
            for (size_t i = 0; i < n; ++i) {
                // The array also holds the terminating zero, so the bound is 16 and not its size.
                out += DIGITS[below(16)];
            }
            return out;
        }
        if (kind == "uuid") {
            // Only the usual 8-4-4-4-12 layout is kept. All the digits are random, those for
            // version and variant included.
            return fill("hex", "8") + "-" + fill("hex", "4") + "-" + fill("hex", "4") + "-" +
                   fill("hex", "4") + "-" + fill("hex", "12");
        }
        if (kind == "attempt") {
            // The two-digit range completes the fixed zeros to six digits, as in
            // attempt_1445144423722_7_m_000042_1. The job number before them has one or two
            // digits.
            return "attempt_1445144423722_" + fill("int", "1-30") + "_" +
                   (below(2) ? "m_0000" : "r_0000") + fill("int", "10-99") + "_" +
                   fill("int", "0-3");
        }
        if (kind == "container") {
            // Both ranges start at 10 to keep the width fixed without padding: draws of 42 and 17
            // give container_1445144423722_0042_01_000017.
            return "container_1445144423722_00" + fill("int", "10-99") + "_01_0000" +
                   fill("int", "10-99");
        }
        if (kind == "rdd") {
            // About one in three is a broadcast block such as broadcast_7, the others look like
            // rdd_7_12. Both shapes come from the same template, so lines with one label can
            // differ in a word and not only in digits.
            return below(3) == 0 ? "broadcast_" + fill("int", "0-99")
                                 : "rdd_" + fill("int", "0-99") + "_" + fill("int", "0-40");
        }
        if (kind == "user") {
            return pick(USERS);
        }
        if (kind == "host") {
            return pick(HOSTS);
        }
        if (kind == "app") {
            return pick(APPS);
        }
        if (kind == "domain") {
            return pick(DOMAINS);
        }
        if (kind == "proxy") {
            return pick(PROXIES);
        }
        if (kind == "pkg") {
            return pick(PKGS);
        }
        if (kind == "tag") {
            return pick(TAGS);
        }
        if (kind == "activity") {
            return pick(ACTIVITIES);
        }
        if (kind == "bundle") {
            return pick(BUNDLES);
        }
        if (kind == "path") {
            std::string out = pick(DIRS);
            // Up to two directories with random hex names go between the fixed directory and the
            // file, so paths vary in depth but stay one word, as in /data/app/3fa09c/core.
            const uint64_t depth = below(3);
            for (uint64_t d = 0; d < depth; ++d) {
                out += "/" + fill("hex", "6");
            }
            return out + "/" + pick(FILES);
        }
        if (kind == "life") {
            // The three shapes are equally likely. The first contains a space, so it adds a word
            // to the line, while the other two are single words such as 00:07 and 12:45.
            switch (below(3)) {
                case 0:
                    return "<1 sec";
                case 1:
                    return "00:0" + fill("int", "1-9");
                default:
                    return fill("int", "10-59") + ":" + fill("int", "10-59");
            }
        }
        if (kind == "time") {
            // Each part starts at 10, so it has two digits without padding; hours before ten do
            // not occur.
            return fill("int", "10-23") + ":" + fill("int", "10-59") + ":" + fill("int", "10-59");
        }
        if (kind == "day") {
            return pick(DAYS);
        }
        if (kind == "mon") {
            return pick(MONTHS);
        }
        if (kind == "ver") {
            return "6.1.7601." + fill("int", "17000-23000");
        }
        if (kind == "bglnode") {
            // Puts fixed letters between small numbers, as in R42-M1-N3-C:J15-U01. The last two
            // digits are separate draws of 0 or 1.
            return "R" + fill("int", "10-77") + "-M" + fill("int", "0-1") + "-N" +
                   fill("int", "0-9") + "-C:J" + fill("int", "10-17") + "-U" + fill("int", "0-1") +
                   fill("int", "0-1");
        }
        if (kind == "word") {
            // The choices are views into the template's own text; only the chosen one is copied,
            // on return.
            std::vector<std::string_view> words;
            size_t begin = 0;
            // Each round takes the text up to the next bar and moves begin past it. For
            // "true|false" the loop adds "true" and leaves begin at 5.
            for (size_t bar; (bar = arg.find('|', begin)) != std::string_view::npos;
                 begin = bar + 1) {
                words.push_back(arg.substr(begin, bar - begin));
            }
            // The piece after the last bar, or the whole argument when there is no bar. The list
            // therefore has at least one entry, and the draw below has something to choose from.
            words.push_back(arg.substr(begin));
            return std::string(words[below(words.size())]);
        }
        // A misspelt kind does not stop the run: it shows up as a question mark in the generated
        // lines.
        return "?";
    }

  private:
    uint64_t state_;
};

// A template with its values filled in. "{{" before a placeholder is a literal brace.
std::string instantiate(std::string_view pattern, Filler& filler) {
    std::string out;
    size_t i = 0;
    while (i < pattern.size()) {
        // Only the opening brace is doubled. In "WorkSource{{int:1000-19999}}" this writes "{",
        // the placeholder ends at the first "}", and the second "}" is copied as ordinary text,
        // giving for example "WorkSource{10432}".
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
            out += '{';
            i += 1;  // the second brace opens the placeholder
            continue;
        }
        if (pattern[i] == '{') {
            // Each placeholder must be closed. Without a "}" the position would be npos, close + 1
            // would wrap to 0 and the pattern would start over without end. An argument cannot
            // contain "}" either, since the first one ends it.
            const size_t close = pattern.find('}', i);
            const std::string_view inside = pattern.substr(i + 1, close - i - 1);
            // Only the first colon separates the kind from its argument. With none, as in {ip},
            // substr takes the whole text as the kind and the argument is empty.
            const size_t colon = inside.find(':');
            out += filler.fill(inside.substr(0, colon), colon == std::string_view::npos
                                                            ? std::string_view()
                                                            : inside.substr(colon + 1));
            i = close + 1;
            continue;
        }
        out += pattern[i++];
    }
    return out;
}

}  // namespace

// Gives one entry per system in table order, each with linesPerSystem lines and as many labels.
// Labels start at 0 in every system, so lines of two systems must not be scored together by label
// alone.
std::vector<LabelledSystem> labelledSystems(size_t linesPerSystem, uint64_t seed) {
    std::vector<LabelledSystem> out;
    for (const SystemTemplates& source : systemTemplates()) {
        // The name is mixed into the seed, so systems get different sequences from one seed, and
        // editing one system's templates leaves the lines of the others as they were.
        Filler filler(mix(seed ^ std::hash<std::string_view>{}(source.name)));
        LabelledSystem system;
        system.name = source.name;
        // Counts the kinds that can occur. With few lines a rare template may not be drawn at all,
        // so fewer labels may appear.
        system.templates = static_cast<int>(source.templates.size());
        // Some kinds are frequent and some rare, as in real logs.
        std::vector<uint64_t> weights;
        uint64_t total = 0;
        for (size_t t = 0; t < source.templates.size(); ++t) {
            // Weights run from 1 to 1 + 59 * 3 = 178. The second factor is 0 about one time in
            // four, which leaves the template at the lowest weight. The 1 in front keeps every
            // template possible and the total above zero.
            const uint64_t w = 1 + filler.below(60) * filler.below(4);
            weights.push_back(w);
            total += w;
        }
        for (size_t k = 0; k < linesPerSystem; ++k) {
            // Finds the template whose share of the total holds r. With weights 1, 40 and 9 and r
            // = 45, taking off 1 leaves 44, taking off 40 leaves 4, and 4 is below 9, so t is 2.
            // Since r is below the total, the loop stops before the end of the weights.
            uint64_t r = filler.below(total);
            size_t t = 0;
            while (r >= weights[t]) {
                r -= weights[t++];
            }
            const uint64_t ms = k * 1371;
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "2026-12-20 %02llu:%02llu:%02llu,%03llu",
                          static_cast<unsigned long long>(ms / 3600000 % 24),
                          static_cast<unsigned long long>(ms / 60000 % 60),
                          static_cast<unsigned long long>(ms / 1000 % 60),
                          static_cast<unsigned long long>(ms % 1000));
            // Every line has the level ERROR, whatever its message says, so the level gives no
            // hint of the kind. The lines carry no line break; whoever joins them has to add it.
            system.lines.push_back(std::string(stamp) + " [ERROR] [main] [" + source.name + "] - " +
                                   instantiate(source.templates[t], filler));
            // Pushed together with the line, so labels[k] belongs to lines[k].
            system.labels.push_back(static_cast<int>(t));
        }
        out.push_back(std::move(system));
    }
    return out;
}

// Gives the share of lines that sit in a correct record, meaning one that holds all lines of one
// label and no others. Both vectors go by line number, and recordOf must be at least as long as
// labels. Labels 0, 0, 1, 1, 1 in records 0, 0, 1, 1, 2 score 2 / 5 = 0.4: record 0 is complete,
// while label 1 is split and earns nothing for any of its lines.
double groupingAccuracy(const std::vector<int>& labels, const std::vector<int64_t>& recordOf) {
    // No lines means no mistakes; the early return also avoids dividing zero by zero.
    if (labels.empty()) {
        return 1.0;
    }
    std::unordered_map<int, int64_t> perLabel;
    std::unordered_map<int64_t, std::map<int, int64_t>> perRecord;
    for (size_t i = 0; i < labels.size(); ++i) {
        // Counted before the record is looked at, so a line without a record still belongs to its
        // label's total.
        ++perLabel[labels[i]];
        // A negative number means the line is in no record. It cannot be correct itself, and it
        // also keeps the rest of its label from being complete: labels 0, 0 in records 0, -1 score
        // 0.
        if (recordOf[i] >= 0) {
            ++perRecord[recordOf[i]][labels[i]];
        }
    }
    int64_t correct = 0;
    for (const auto& [record, byLabel] : perRecord) {
        // The first test asks that the record holds a single label, the second that it holds every
        // line of that label. A record that merges two kinds fails the first, and a kind spread
        // over two records fails the second in both.
        if (byLabel.size() == 1 && perLabel[byLabel.begin()->first] == byLabel.begin()->second) {
            correct += byLabel.begin()->second;
        }
    }
    // Divides by all lines, those without a record included, so dropping difficult lines cannot
    // raise the score.
    return static_cast<double>(correct) / static_cast<double>(labels.size());
}
