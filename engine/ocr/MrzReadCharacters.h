// Reading the character boxes of the row table: every box is sampled and
// classified; when more than half are rejects the zone is read again as if
// turned by 180 degrees, and when that is no better, normally once more. A box
// no prototype takes is read once more by its darker ink; a '0' or an 'O' that
// lies near a glyph of the other in the same zone is put in doubt, and so is an
// 'H' whose paper between the stems narrows as an 'M's does. The text is then
// built by post-processing (MrzPostProcess.h). Runner thread only.
#pragma once

// True when post-processing accepted the text and at most half of the boxes
// of the standing pass were rejects.
bool ReadMrzCharacters(int group);

// The standing pass of the last reading (1, 2 or 3) and its reject ratio
// (rejects * 1024 / boxes read; 1024 without boxes).
int mrzReadPass();
int mrzRejectRatio();
