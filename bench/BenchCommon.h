// What every benchmark of bench/ shares: percentiles of the times, JSON
// strings, and the machine a run was made on.
#pragma once

#include <string>
#include <vector>

// The value at rank ceil(p * n) of the sorted values (the lower middle for a
// median of an even count); 0 without values.
double Percentile(std::vector<double> values, double p);

// A JSON string literal of the text (quotes, backslashes and control
// characters escaped).
std::string JsonString(const std::string& text);

// The cores this process may run on (a taskset or a container may give it
// fewer than the machine has).
int UsableCores();

// The processor model and the core counts, with the worker threads of the run.
std::string MachineName(int threads);

// A whole decimal number of a command-line argument, all of it.
bool ParseNumber(const char* text, long long& value);
