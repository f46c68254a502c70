#pragma once

#include <cstddef>

// The texts and names of the many-kinds log. A message text names the services that log it
// ('J' the Java services, 'P' the Python ones, '*' any) and the share of its kinds that
// carry a trace. Placeholders in braces: those listed in ManyKindsLog.cpp, or the name of a
// word list below (one word of it).
struct KindText {
    char family;
    int tracePercent;
    const char* text;
};

struct KindTexts {
    const KindText* items;
    size_t count;
};

// FATAL, ERROR, WARN, INFO, DEBUG.
KindTexts kindTexts(int level);
// The messages that stand for most of the warnings and errors of a day (a flapping
// upstream, an exhausted pool, ...), one per hot record.
KindTexts hotKindTexts();

struct Words {
    const char* const* items;
    size_t count;
};

// A word list by its placeholder name ("table", "state", ...); empty when there is none.
Words wordList(const char* name, size_t length);

// The lists the generator composes names from.
Words javaServices();
Words pythonServices();
Words javaThreads();
Words pythonThreads();
Words firstNames();
Words lastNames();
Words adjectives();
Words nouns();
Words classPrefixes();
Words classSuffixes();
Words methods();
Words pythonPackages();
Words pythonStems();
Words pythonCode();
Words javaExceptions();
Words pythonExceptions();
Words javaFrameworkFrames();
Words pythonLibraryFrames();
