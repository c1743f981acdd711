// Characters read in doubt (the classifier found other characters nearly as
// near, or the pair model chose against the nearer one: MrzClassify.h) stand in
// the MRZ text only where the zone's format settles them. The format (as
// validation will choose it) tells what each position may hold and which checks
// cover it: the check digit of its field and the composite check. A doubtful
// character is settled when its field allows none of the other characters it
// might be (a '0' in a name), or when at least one check covers it, every check
// that covers it holds, it is the only doubtful character of each of those
// checks (two misreads can cancel in a sum: a '0' read as 'O' at weights 7 and
// 3 adds 240) and the checks tell it from each of the others (their values
// differ mod 10: 'S' and '8', 28 and 8, look alike to them). Any other doubtful
// character becomes a reject ('*'): in optional data without check digit, in a
// zone whose format has no check digits (9/30/30) or that fits no format; so
// the zone is not reported, rather than reported with a guess. Runner thread
// only, over the recognition state (MrzOcrState.h).
#pragma once

// Refuses the doubtful characters of the first rows text rows that the format
// does not settle (their doubts in g_MrzOcr.doubts); returns how many.
int RefuseDoubtfulCharacters(int rows);
