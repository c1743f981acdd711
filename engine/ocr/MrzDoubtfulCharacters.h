// Characters read in doubt (the classifier found other characters nearly as
// near, or the pair model chose against the nearer one: MrzClassify.h) stand in
// the MRZ text only where the zone's format settles them, and a rejected
// character is given back only where the format names it. The format (as
// validation will choose it) tells what each position may hold and which checks
// cover it: the check digit of its field and the composite check.
//
// A doubtful character may be what it was read as or one of its rivals that
// its field allows; a rejected character may be any character its field allows,
// and the one the classifier found nearest comes first. A character the
// classifier took only by its wider limit while another character's prototype
// lies nearer (MrzClassify.h) has two readings of its own, that nearer
// character and the answer. Whether the field allows a character is judged
// with the field's other rejects standing for any character (two rejected
// '1's of one date: each may be '1' while the other is not known yet), and
// where that allows nothing, its other characters read in doubt as well (two
// 'O's of one date, each in doubt with '0': each may be '0'). A
// field's check position allows a digit, and a '<' only after a text of
// fillers alone or at a document number (whose longer number may go on in
// the optional data); the composite's, a digit alone: a check of value 0
// passes with '0' and '<' alike, so a rejected '0' there, nearest to its
// glyph, is named by its checks only where the '<' may not stand. A
// doubtful character beside a reject of its field that is not settled stands
// as read, the reject staying and the zone with it not reported; where every
// such reject is given back after all (the zone's glyphs tell it, below), the
// doubtful character is refused instead. A doubtful
// character whose field allows none of its rivals is settled (an 'O' in a
// name). One that its field does not allow, of whose rivals the field allows
// exactly one (a '0' in a name, 'O' its rival; an 'O' in a date, '0' its
// rival), is that rival, and the checks over it judge the zone as they judge
// any text; unless the classifier found anything else near it that the field
// allows (the nearer character of an answer taken by its wider limit, or
// what the first reading found near a box it refused before a re-reading
// named the character: MrzReadCharacters.h): a name's 'T' refused first, 'I',
// '1' and 'T' near it, read '1' in doubt with 'I' by its thinned grid, is no
// 'I' for that. Likewise a character the layout's fixes wrote for one read
// without doubt where no check covers it (a passport name's 'O' for a '0'
// that a re-reading named) is in doubt with whatever else the first reading
// found near the box that may stand there, and refused unless the zone's
// glyphs tell it (below). The others are taken together with every other one that shares a
// check with them: they are settled when, of all the readings they make
// together, one is the only one under which every check that covers them
// holds, and it is one of their own (as read, nearest for a reject, either of
// the two above), or one of their own but for a single doubtful character at
// a rival; a '0' of a document number taken as 'G' by the wider limit, the
// '0's prototypes nearer, is a '0' when the checks name '0' alone, and so is
// an 'O' of a document number in doubt with '0' whose check fails with the
// 'O' and holds with the '0'. Never two rivals together (two doubts neither
// of whose readings is right hold a check by some exchange of both one time
// in ten), nor a reject at a character it was not read as. So one doubtful
// character is settled when its checks hold and tell it from each rival
// (their values differ mod 10: 'S' and '8', 28 and 8, look alike to them);
// three zeros of a document number that might be 'O's are settled when no
// other choice of them passes the field's check and the composite; two
// misreads that cancel in every sum (a '0' read as 'O' at weights 7 and 3
// adds 240) are not. In a group they do not settle, a member that every
// reading under which the checks hold gives one and the same of its own
// options is settled by itself: an expiry's check digit that its field's check
// names stands beside a reject of the optional data that the composite alone
// cannot tell from 'A', 'K' or 'U' (the reject stays); while a doubtful
// character beside a reject of its field is not settled, no reject of its
// group is given back. A rejected '0' in a date, the nearest
// character to its glyph, is given back when its field's check and the
// composite name '0' and nothing else. A reject the classifier nearly read
// (its nearest prototype just beyond its limit, or within its further limit
// with no other character near: MrzClassify.h) may be only its nearest
// character, the few others nearly as near or the nearest's look-alike of the
// other kind, so a rejected '0' of a document number with 'Q' and 'O' as the
// others is given back when the checks name '0' among them, and an 'O' taken
// for a squarish '0' is not given back at all (the checks name the 'O').
//
// A '0' or an 'O' in doubt with the other as its only rival, where no check
// covers it, is settled by the zone's own print: it stands when the nearest
// of the zone's glyphs of its own reading lies, in squares, at most half as
// far from it as the nearest of the other's (MrzReadCharacters.h keeps the
// glyphs); the zone's glyphs are those the format names (a '0' or an 'O'
// read where only digits, or only letters, may stand) and those read without
// doubt where both may stand, and the zone must hold both kinds. A printer's
// zeros are alike and so are its 'O's. Or its height tells it, where
// the zone's digits stand clearly taller than its letters (below): a '0'
// taller than the digits in the mean, an 'O' lower than two fifths of the way
// up from the letters' mean to the digits'. The round characters ('0', 'O',
// 'Q', 'G', 'D', 'U') are told the same way wherever every character a doubtful
// character or a reject nearly read may be is one of them: one of the
// classifier's own answers (the reading, the character whose prototype lies
// nearer than the one it was read by, a reject's nearest) stands, or is
// given back, where its glyph lies at most half as far (in squares) from the
// nearest of the zone's glyphs of that character as from the nearest of its
// glyphs of each other character it may be (and of a '0''s or an 'O''s
// look-alike), all of which the zone must hold: a date's reject nearly read
// as '0', whose rivals 'O' and 'Q' the date does not allow, told from the
// zone's 'O's; a 'Q' in doubt with 'G' (no check tells the two apart: 26 and
// 16 differ by ten) told from the zone's 'G's read without doubt; a 'D' of a
// name taken by its wider limit, an 'O''s prototype nearer, told as the 'O';
// a 'U' of a document number taken by its wider limit, a '0''s prototype
// nearer (no check tells a 'U' from a '0': 30 and 0), told from the zone's
// 'U's read without doubt.
// Any other reject (soft print enlarged from a small scan, beyond every
// prototype) is told as the character whose glyph in the zone lies nearest to
// it, where one of the zone's glyphs of it holds it near (nearer than twice
// that glyph's own distance to its prototype) and every other character's
// glyph in the zone lies more than twice as far, in squares; the position must
// allow it, its look-alike of the other kind must be in the zone where the
// position allows that too, and no character the position allows that the zone
// shows no glyph of may lie as near to the reject by the prototypes; a glyph
// the prototypes take for a character no zone holds (a bold filler of a small
// picture nearest to '(', its '<' prototype shut by its gate) is told so where
// every such character lies at least twice as far by the prototypes as that
// nearest prototype does (alone with it, as MrzClassify.h has it).
// A '0' or an 'O' whose height says the other is not told. Where a check
// covers them, the zone's glyphs tell such doubts and rejects one by one
// before the checks are asked, and the checks must hold with them as told:
// two zeros of a document number in doubt with 'O' cancel in its check at
// weights 7 and 3, but not in the zone's print.
//
// A character read without doubt where no check covers it is refused where
// the zone's own glyphs contradict it (MrzGlyphAgreement.h): its glyph lies
// plainly nearer to the zone's glyphs of another character the position
// allows than to the zone's other glyphs of its reading (a name's 'T' read
// as an 'I', next to the zone's 'T's).
//
// The look-alikes of the other kind ('0' and 'O', '1' and 'I', '2' and 'Z',
// '5' and 'S', '8' and 'B') count where the field allows the look-alike but
// not the character: a '0' of a name in doubt with 'Q' may be the 'O' it looks
// like as well (so the name does not take the 'Q'), a 'D' of a name in doubt
// with '0' may be an 'O' (so the name does not take the 'D'), and a 'G' of a
// name taken by its wider limit while a '0' lies nearer may be an 'O'; so
// may the character read itself: an 'O' of a date in doubt with 'Q' may be
// the '0' it looks like, which the date takes (its checks judge it as they
// judge the text).
//
// A '0' or an 'O' where the format allows both is in doubt with the other when
// the zone's print says so plainly: the zone's digits stand clearly taller
// than its letters (the face's digits reach above its capitals), and its box
// is taller than the digits in the mean (an 'O'), or lower than two fifths of
// the way up from the letters' mean to the digits' (a '0'). Under a check the
// check settles it; where no check covers it, it is refused.
//
// Two look-alikes of the other kind cancel in a check where their weights make
// the differences a multiple of ten (a '0' read 'O' at weights 7 and 3 adds
// 240; a '5' read 'S' there 230). A character in doubt with its look-alike
// that the checks name only while a character beside it, read without doubt,
// is what it was read as is not settled by them where the boxes of both stand
// nearer the height of the zone's characters of their look-alikes' kind than
// of their own: a '0' in doubt with 'O' beside another '0', both as low as
// the zone's letters, either of which may be an 'O' under the same check
// (unless the zone's glyphs, above, tell a '0' or an 'O' as read). Nor
// is a '0' or an 'O' in doubt with the other beside one read without doubt as
// the other, the two glyphs each as near to the other as two glyphs of one
// character lie (MrzReadCharacters.h): soft print where a '0' and an 'O'
// stand at one height, one of the two misread, and at equal weights the two
// misreads cancel. Where the zone's print tells the two apart (either one's
// height or the zone's glyphs say plainly what it was read as),
// the check settles the doubtful one. Where they may cancel, the members of
// the group that the checks no exchanged character falls under settle by
// themselves are kept (an expiry's check digit that its field's check names,
// beside a '0' and an 'O' of the document number that may cancel under its
// check and the composite); the pair is not settled.
//
// Whatever is not settled becomes, or stays, a reject ('*'): in optional data
// without check digit, in a zone whose format has no check digits (9/30/30) or
// that fits no format, under a check that another reject leaves open, or where
// the readings to try would be too many; so the zone is not reported, rather
// than reported with a guess. Runner thread only, over the recognition state
// (MrzOcrState.h).
#pragma once

// Refuses the doubtful characters of the first rows text rows that the format
// does not settle (their doubts in g_MrzOcr.doubts) and gives back the
// rejected characters it settles; returns how many doubtful characters it
// refused.
int RefuseDoubtfulCharacters(int rows);
