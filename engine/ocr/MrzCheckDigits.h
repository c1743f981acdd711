// The ICAO check digit of the MRZ: weights 7, 3, 1 repeating from the first
// character; '<' counts 0, digits their value, letters code - 55 ('A' 10).
// A text holding a character below '0' other than '<' (a rejected '*' above
// all) has no check value: its sum could go negative, and no check over it
// passes.
#pragma once

#include "MrzFormatRecord.h"

#include <cstdint>

// The weights 7, 3, 1 (constant; there is nothing to initialise).
const uint8_t* mrzWeights();

// The value of one character in a check sum: '<' 0, a digit its value, a
// letter code - 55; -1 for a character below '0' other than '<'.
int mrzCharValue(char c);

// Whether two characters stand alike in every check sum: their values are ten
// or twenty apart (a '0' and a 'U', a 'G' and a 'Q'), so no check digit finds
// the one read for the other.
bool mrzWeighAlike(char a, char b);

// The check value 0..9 of length characters, or -1 for a text with a
// character below '0' other than '<'.
int mrzCheckValue(const uint8_t* weights, const char* text, int length);

// Whether the check character passes for the check value: '<' for 0, or the
// digit of the value. A value of -1 never passes.
bool mrzCheckCharPasses(int checkValue, char checkChar);

// The rows a format is verified against: up to three rows of 80 bytes and
// their lengths up to the first zero byte (at most 80).
struct MrzRows {
    const char* row[3];
    int length[3];
};

// The character at a position of a row; 0 beyond its length or the rows.
char mrzRowChar(const MrzRows& rows, int n, int line, int position);

// Takes the field out of the rows into the descriptor's buffer and checks its
// check digit; writes and returns the check result (1 correct or no check digit).
int checkMrzField(const uint8_t* weights, const MrzRows& rows, int n, MrzFieldDescriptor& field);

// Concatenates the composite text segments and takes the composite check
// character; false when the text would not fit its 80 bytes.
bool buildMrzComposite(const MrzRows& rows, int n, MrzFormatRecord& format);

// Checks the composite text against the check character; writes and returns
// the composite check result.
int checkMrzComposite(const uint8_t* weights, MrzFieldDescriptor& composite, char checkChar);

// Fills the check results and texts of the format and gives its verdict: the
// composite check when the format has one, else every field's check; in
// either case only when every field holds what its kind allows
// (MrzFieldCharacters.h).
bool verifyMrzFormat(const uint8_t* weights, const MrzRows& rows, int n, MrzFormatRecord& format);
