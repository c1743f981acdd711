/*
 * Maps an AIM code character to a message code letter in one switch; only 'E' looks at the
 * modifier, and an unknown character is logged and gives a blank.
 */
#include "HHPCodeLetter.h"

#include "Log.h"

namespace hhp {

char HHPCodeLetter(char codeCharacter, char modifier)
{
    switch (codeCharacter) {
    case 'A': return 'b';
    case 'C': return 'j';
    case 'E': return modifier == '4' ? 'D' : 'd';
    case 'I': return 'e';
    case 'L': return 'r';
    case 'Q': return 's';
    case 'R':
    case 'S': return 'f';
    case 'd': return 'w';
    case 'e': return 'y';
    case 'z': return 'z';
    default:
        LogPrint(3, "HHPHidManager - Unknown CodeType: %c\n", codeCharacter);
        return ' ';
    }
}

} // namespace hhp
