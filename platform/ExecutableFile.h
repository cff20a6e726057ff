#pragma once
// Whether a file is what it claims to be before it replaces a program or a library: checked
// from its headers, without loading or running it.

#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin {

// Success when path is a regular file holding an ELF shared object that this process could
// load: the ELF magic, this build's class (32 or 64 bits), byte order and machine, type ET_DYN.
// Otherwise what it is instead.
Outcome CheckSharedLibrary(const Text& path);

// Success when path is a regular file holding a program this machine can start: an ELF
// executable of this build's class, byte order and machine (type ET_EXEC, or ET_DYN with an
// interpreter: a position-independent executable), or a script beginning with "#!".
Outcome CheckProgram(const Text& path);

}  // namespace tessarin
