#pragma once

#include <cstddef>

// The message catalogue of the log generator. A template reads "Process[,Process]|text";
// the processes before "|" are those that log it. Placeholders in braces are filled per
// line: {n} small number, {N} large number, {ms} duration, {ip} IPv4 address, {port},
// {user} user id, {hex} hex id whose letters never change, {rhex} fully random hex id,
// {order} order id, {pct} percentage, {size} byte count, {queue}, {region} and {host} one
// of a few queue, region or host names (their letters differ, so each multiplies the records),
// {C} one of a few entity names (expanded once, so each entity is a template of its own).
struct TemplateList {
    const char* const* items;
    size_t count;
};

TemplateList fatalTemplates();
TemplateList errorTemplates();
TemplateList warnTemplates();
TemplateList infoTemplates();
TemplateList debugTemplates();

// Exception headlines, stack frames "package.Class.method" and "Caused by" headlines of the
// traces. Placeholders as above.
TemplateList exceptionTemplates();
TemplateList frameTemplates();
TemplateList causeTemplates();

TemplateList entityNames();
TemplateList queueNames();
TemplateList regionNames();
TemplateList hostNames();
