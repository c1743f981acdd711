// What each field of a machine-readable zone may hold. The check digits
// cannot see a letter whose value equals a digit's mod 10 ('A' for '0', 'M'
// for '2' in a date), nor anything in a field that has no check digit, so a
// verified format also holds every field to the characters of its kind:
//   dates of birth and expiry: digits; the year, the month or the day may be
//     "<<" when it is unknown, the month or the day 00; a month or a day that
//     cannot be (month 13, 31 April, 29 February of 01) fails;
//   surname and given names, issuing state, nationality: letters and '<';
//   sex: 'M', 'F', 'X' or '<';
//   document code: a letter, then letters or '<' (in the one-line zones, which
//     are no travel documents, a digit too: "D1");
//   every other field (document numbers, optional data): A-Z, 0-9 and '<'.
// A check-digit position holds a digit. A '<' stands there only over a text of
// fillers alone (an empty field, an empty personal number), and at the
// document number of a card whose longer number goes on in the optional data
// of its line (below). A misread is never repaired here: the field that holds
// what it may not gets check result 0, and the zone is not reported.
#pragma once

#include "MrzCheckDigits.h"
#include "MrzFormatRecord.h"

#include <cstdint>

inline bool mrzIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool mrzIsLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}

// Whether a zone may hold the character: a letter, a digit or '<'. The
// classifier also knows '(', ')' and 'N' with a tilde, which no zone holds.
inline bool mrzIsZoneCharacter(char c)
{
    return c == '<' || mrzIsLetter(c) || mrzIsDigit(c);
}

// Every character a zone may hold, digits first.
constexpr char kMrzZoneCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";
constexpr int kMrzZoneCharacterCount = sizeof(kMrzZoneCharacters) - 1;

// The place of a character in kMrzZoneCharacters; -1 for one no zone holds.
inline int mrzZoneCharacterIndex(char c)
{
    if (mrzIsDigit(c))
        return c - '0';
    if (mrzIsLetter(c))
        return 10 + (c - 'A');
    return c == '<' ? kMrzZoneCharacterCount - 1 : -1;
}

// Whether the characters fit a field of the type in a zone of lineCount lines.
bool mrzFieldTextAllowed(int fieldType, const char* text, int length, int lineCount);

// Whether the check character may stand after the text it checks: a digit, or
// a '<' after fillers alone. Whether its value is right is the check's matter.
bool mrzCheckCharAllowed(char checkChar, const char* text, int length);

// A document number longer than nine characters on a card (a format with a
// composite check whose document number is followed, on its line, by optional
// data without a check digit of its own): the nine first characters fill the
// field, its check position holds '<', and the optional data starts with the
// rest of the number and its check digit, computed over the whole number, then
// a '<'. Whether the field's rows hold such a number with a right check digit.
bool mrzLongDocumentNumberHolds(const uint8_t* weights, const MrzRows& rows, int n,
                                const MrzFormatRecord& format, const MrzFieldDescriptor& field);

// Holds every field of a format just checked (checkMrzField has filled the
// field texts) to the characters of its kind and its check character to the
// rule above; a field that fails gets check result 0. True when all hold.
bool checkMrzFieldCharacters(const uint8_t* weights, const MrzRows& rows, int n,
                             MrzFormatRecord& format);
