#pragma once

// The message texts of the many-kinds log compiled for writing, and the writer of their
// placeholders.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "GeneratorSupport.h"
#include "ManyKindsCatalogue.h"

enum class Slot : uint8_t {
    literal,
    list,
    // Digits only: they vary from one occurrence to the next.
    n,
    bigN,
    ms,
    ip,
    port,
    pct,
    size,
    status,
    // Ids with letters, drawn from the id source.
    route,
    uuid,
    hex,
    sha,
    pod,
    user,
    email,
    tenant,
    path,
    url,
    object,
    topic,
    cls,
    method,
    sku,
    token,
    host,
    service,
    domain,
    weburl,
    webhook,
    apikey,
    lock,
    account,
    module,
    feature,
    migration,
    pyerror,
};

struct Segment {
    std::string literal;
    Slot slot = Slot::literal;
    Words list{nullptr, 0};
};
using Text = std::vector<Segment>;

struct MessageText {
    char family;
    int tracePercent;
    Text text;
};

struct CompiledCatalogue {
    std::vector<MessageText> levels[5];  // FATAL, ERROR, WARN, INFO, DEBUG
    std::vector<MessageText> hot;
    std::vector<Text> javaThreads, pythonThreads, javaExceptions, pythonExceptions, pythonCode;
    Words javaServices, pythonServices, first, last, adjectives, nouns, prefixes, suffixes, methods,
        pyPackages, pyStems, framework, pyLibrary, resources, entities, events, regions, words,
        dirs, stems, exts, orgs, pkgs, tables, fields, mailDomains, pyVerbs, pyNouns;
};

const CompiledCatalogue& compiledCatalogue();

std::string_view pick(Words words, Rng& rng);
void hexChars(Out& out, Rng& rng, int count);

// Writes texts, drawing the ids of a placeholder from `id` and its digits from `num`. A
// kind passes its own seeded source as `id`, so its ids repeat on every occurrence; INFO
// and DEBUG lines pass the running source twice, so theirs change from line to line. The
// draws from `id` never depend on those from `num`.
class Filler {
  public:
    Filler(Out& out, const CompiledCatalogue& c) : out_(out), c_(c) {}

    void render(const Text& text, Rng& id, Rng& num);
    void user(Rng& id);
    void tenant(Rng& id);
    void uuid(Rng& id);
    void service(Rng& id);
    // "com.org.pkg.Class"; the simple class name is handed back for the frame's file name.
    std::string_view javaClass(Rng& id);

  private:
    void fill(Slot slot, Rng& id, Rng& num);

    Out& out_;
    const CompiledCatalogue& c_;
};
