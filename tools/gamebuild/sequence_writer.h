// The writers of the sequence data: the ACRV and SEQN chunks, and one
// sequence record on its own (the sequence a sprite's frames come from).
#pragma once
#include "gamebuild/game_builder.h"

namespace gamebuild {

void WriteACRV(const GameBuilder& g, FormWriter& w);
void WriteSEQN(const GameBuilder& g, FormWriter& w);
// One sequence record at the writer's position.
void WriteSequenceRecord(FormWriter& w, const Sequence& s);

}  // namespace gamebuild
