// The words every unit's stretch is written in, whatever its instruction set:
// the stretch is one asm statement, and these build its text. Only macros
// here: each unit's file is compiled for its unit alone, and an inline
// function shared with the rest of the program could carry its instructions
// out of it.
#pragma once

#include "stretch/default_chain.h"
#include "stretch/worker_stretch.h"

// One instruction for every chain register \r of `list` ("2,3,4").
#define FOR_CHAINS(list, instruction) ".irp r," list "\n\t" instruction "\n\t.endr\n\t"

// A number that a macro stands for, as text for the assembler.
#define TEXT_OF(value) TEXT_OF_WORD(value)
#define TEXT_OF_WORD(value) #value

// The loop's count, and the hot loop after it, at the start of a cache line
// of its own, so that its speed does not hang on where the linker puts it.
// `count` is the instruction that sets the count; label 1 is the loop's top.
#define ALIGNED_LOOP(count) ".p2align 6\n\t" count "\n1:\n\t"
