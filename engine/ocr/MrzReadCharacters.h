// Reading the character boxes of the row table: every box is sampled and
// classified; when more than half are rejects the zone is read again as if
// turned by 180 degrees, and when that is no better, normally once more. A box
// no prototype takes, or one read as a character no zone holds (a bold '<' is
// a '(' to the prototypes), is read once more by its darker ink, and then,
// unless it was nearly read, where it reaches beyond its level row's line at
// one end only (a dot of a card's background touching the glyph), held to that
// line, and then by its grid thinned where its print is bolder than the
// training's print of its nearest character. A box taken only by its wider
// limit (another character's prototype nearer) that reaches beyond its level
// row's line at one end only is read held to that line as well, and a held
// reading of another character stands, in doubt with the first reading's
// (a dot under an 'O' is a 'Q''s tail to the prototypes); so is a box taken
// within its own limit that reaches below that line only (not read as a 'Q'
// or a 'J', whose glyphs reach there themselves), where a held reading of
// another character as sure stands, in doubt with the first reading's (a dot
// under an 'S' is a '5''s foot to the prototypes). A re-reading that
// names another character than the first reading's nearest stays in doubt,
// that nearest its rival: a thinned one always, a darker one where the first
// reading had its character neither as nor near its nearest (nor the
// look-alike of the other kind, which the zone's checks and kinds settle)
// unless the pair model of the two votes for it over the darker grid, and a
// darker one that weighs as that nearest in every check (a '0' read 'U')
// always; and any re-reading (darker, held to the row's lines, thinned,
// whole) naming a letter or a digit that weighs in every check as a
// character of the other kind the first reading found near the box (its
// nearest, or one close to that) stays in doubt with it: no check tells the
// two apart, so only a field that allows one kind settles it. A box, read or
// refused, that ends three pixels or more short of its row's line where its
// glyph's ink goes on (banding that parts a bar from the rest of the glyph
// by a row of paper) is read again over the whole line, and that reading
// stands where it takes a character, in doubt with the part's reading where
// that took another; a refused glyph with stems down both sides
// and diagonals from their tops closing the paper between them from both sides
// (other printers' 'M', whose middle meets higher or lower than the font's) is
// an 'M', and so is one taken for an 'H' whose paper between the stems
// narrows as an 'M's does and whose middle is darker below than above; a '0'
// or an 'O' that lies near a glyph of the other in the same zone is put in
// doubt, and so are an 'H' whose paper between the stems narrows as an 'M's
// does otherwise, an 'R' whose lower right turns back toward the stem as a
// 'B's bowl does and an 'I' that stands on a foot as other printers' '1' does
// (refused, such a '1' is nearly read as '1', 'I' the only other); a glyph
// refused and not nearly read that lies near a glyph of the same zone read
// without doubt as its nearest character (one printer's glyphs of one
// character are alike) is nearly read as that character. Where the
// zone's digits stand plainly taller than its letters (the face's digits
// reach above its capitals), a '0' in doubt with 'O' alone that stands as
// tall as the digits and an 'O' in doubt with '0' alone that stands near the
// letters' height lose their doubt (soft print enlarged from a small scan
// brings the two near each other to the prototypes, not in height), unless
// another box of the zone may be a '0' or an 'O' read as something else, or
// a box in that doubt with the other stands as tall (a '0' no taller than
// such an 'O', an 'O' no shorter than such a '0': there the heights do not
// tell the two apart).
// A darker reading of 'U' whose grid ink closes across its top over a
// counter is refused: a ring (a squarish '0') is no 'U'.
// What the first reading found near a box it refused stays with the
// character a re-reading gave it (mrzNearFirstReading): a field that does not
// allow that character takes its one allowed rival only where nothing else
// lay near (MrzDoubtfulCharacters.h).
// The text is then built by post-processing (MrzPostProcess.h). No reading of
// a zone takes a character no zone holds: a box that only such readings give
// is refused.
// Runner thread only.
#pragma once

#include <cstdint>

// True when post-processing accepted the text and at most half of the boxes
// of the standing pass were rejects.
bool ReadMrzCharacters(int group);

// The distance between the glyphs of the standing pass read as '0' or 'O' in
// two boxes (each 1 + row * kMrzMaxRowChars + position, as MrzTextDoubt::box),
// weighed as the prototype the first was read by weighs it; false when either
// box holds no such glyph. A reject nearly read whose nearest prototype is
// one of '0' or 'O' holds its glyph too, weighed as that prototype weighs.
bool mrzZeroOrOhGlyphDistance(int boxA, int boxB, uint32_t& distance);
// Whether the glyph of the first box lies nearer to the second's than twice
// its distance to the prototype it was read by: as near as two glyphs of one
// character lie (the rule that puts a '0' or an 'O' near a glyph of the other
// in doubt); false when either box holds no such glyph.
bool mrzZeroOrOhGlyphNear(int boxA, int boxB);

// The distance, as above, between the glyphs of two boxes of the standing
// pass read as any character (a '0' or an 'O' as above, a reject nearly
// read as one of them too; the boxes of a zone's first three rows of 44 at
// most); false when either box holds none (a reject otherwise).
bool mrzBoxGlyphDistance(int boxA, int boxB, uint32_t& distance);

// The distance from the glyph of a refused box (weighed as its nearest
// prototype weighs it) to the glyph of a box read as any character (as
// mrzBoxGlyphDistance), and whether it lies near that glyph: nearer than
// twice that glyph's own distance to the prototype it was read by, weighed
// as that prototype weighs (as near as two glyphs of one character lie);
// false when either box holds no such glyph.
bool mrzRejectGlyphDistance(int rejectBox, int box, uint32_t& distance, bool& near);
// Whether the glyph of the first box (read as any character, as above) lies
// near the second's: nearer than twice the second glyph's own distance to the
// prototype it was read by, weighed as that prototype weighs (as near as two
// glyphs of one character lie); false when either box holds none.
bool mrzBoxGlyphNear(int boxA, int boxB);
// The distance of the nearest prototype of a zone character to the glyph of
// a refused box, as the classifier measured it; UINT32_MAX where it measured
// none (or the box holds no refused glyph).
uint32_t mrzRejectPrototypeDistance(int box, char character);
// The character of the prototype the glyph of a refused box was read by (its
// nearest prototype, or the one a reading took it by for a character no zone
// holds) and the glyph's distance to it; 0 where the box holds no refused
// glyph.
uint8_t mrzRejectGlyphPrototype(int box, uint32_t& distance);

// Forgets the glyphs above (a new pass, a new frame); and sets one, as a
// reading would (tests: the features of kMrzFeatureCount values, the index of
// the prototype of the installed tables it was read by and its distance to it).
void ForgetMrzZeroOrOhGlyphs();
void SetMrzZeroOrOhGlyph(int row, int position, const int32_t* features, int prototype, uint32_t distance = 0);
// Sets the glyph of a box read as any other character the same way (tests).
void SetMrzSeenGlyph(int row, int position, const int32_t* features, int prototype, uint32_t distance = 0);

// Sets the distances of a refused box's glyph (set by SetMrzSeenGlyph) to
// the nearest prototypes of the characters listed, as a reading would
// measure them; no other character's is measured (tests).
void SetMrzRejectPrototypeDistances(int row, int position, const char* characters, const uint32_t* distances);

// What the first reading found near a box (1 + row * kMrzMaxRowChars +
// position, as MrzTextDoubt::box) that it refused, where a re-reading of the
// standing pass gave the box its character: its nearest character, then the
// characters close to that (MrzAnswerMargin::close), written to near (room
// for 1 + kMrzMaxRivals); returns their count, 0 where the first reading took
// the box or found nothing near, -1 where more lay close than it could list.
int mrzNearFirstReading(int box, uint8_t* near);
// Sets it as a re-reading would (tests); close ends at its first 0 byte.
void SetMrzNearFirstReading(int row, int position, char nearest, const char* close, bool closeFit);

// Which reading gave a box of the standing pass its character (or its
// reject): the first, by the box's own threshold; its darker ink; the box
// held to its row's lines; its grid thinned; the whole glyph of a box that
// held only part of it; or a shape rule (an 'M' or a footed '1' the
// prototypes refused or took for another). For looking at the readings
// (the benchmark's dump); nothing decides by it.
enum class MrzBoxReading : uint8_t { kFirst, kDarker, kHeld, kThinned, kWhole, kShape };
MrzBoxReading mrzBoxReadingOf(int row, int position);

// The standing pass of the last reading (1, 2 or 3) and its reject ratio
// (rejects * 1024 / boxes read; 1024 without boxes).
int mrzReadPass();
int mrzRejectRatio();
