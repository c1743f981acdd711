// One printer's glyphs of one character are alike, and the glyphs of one
// zone went through the same print, scan and enlargement. A glyph read
// without doubt whose nearest glyphs in the zone, read without doubt as
// another character, lie plainly nearer to it than those read as its own
// character is contradicted by the zone's print: a name's 'T' whose heavy
// top bar the enlarged small scan spread over a widened stem is an 'I' to
// the prototypes, and still next to the zone's own 'T's.
//
// The other character contradicts the reading when, in squares, the nearest
// of the zone's glyphs of it lies at most half as far from the glyph as the
// nearest of the zone's other glyphs of the reading (the margin by which the
// zone's glyphs tell a '0' from an 'O': MrzDoubtfulCharacters.h), and one of
// those glyphs of it holds the glyph near (nearer than twice that glyph's own
// distance to the prototype it was read by: as near as two glyphs of one
// character lie; mrzBoxGlyphNear). Where the zone holds no other glyph of the
// reading, or none of the other character, its print says nothing. A glyph
// shaped unlike every glyph of the zone (a held-out shape of its character)
// lies far from all of them and near none: nothing contradicts it. Nor does
// a '0' contradict an 'O', or an 'O' a '0': the two are nearly one glyph to
// every printer, and their own rules tell them apart (the zone's glyphs of
// both, the heights: MrzReadCharacters.h, MrzDoubtfulCharacters.h).
//
// Which characters the glyph's position allows, and whether a check covers
// it, is the format's to say (MrzDoubtfulCharacters.h): a contradicted
// character where no check covers it is refused there.
// Runner thread only (it reads the recognition state and the kept glyphs).
#pragma once

#include "MrzFieldCharacters.h"
#include "MrzFormatRecord.h"
#include "MrzOcrState.h"

// The places of the zone's text (its first rows, at most kMrzMaxRows) whose
// glyphs count as read without doubt.
using MrzSureGlyphs = bool[kMrzMaxRows][kMrzRowBytes];

// The characters that contradict the character read at (row, position) of
// the text, by the glyphs of the places marked in sure (the place itself
// left out), written to out (room for kMrzZoneCharacterCount), nearest
// first; returns their count. 0 where the place holds no glyph or reads no
// character of a zone.
int mrzGlyphsContradicting(int rows, int row, int position, const MrzSureGlyphs& sure, char* out);
