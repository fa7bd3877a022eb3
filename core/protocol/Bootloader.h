#pragma once

#include <string_view>

// The status texts that end programming when a block fails: bare digits, as the wizard has
// always shown them. The command line adds what they mean (StatusMeaning).

// The write-buffer command of a block was not acknowledged.
inline constexpr char BlockNotAcknowledgedStatus[] = "1";
// The write-flash command of a block was not acknowledged.
inline constexpr char FlashWriteNotAcknowledgedStatus[] = "2";

// What a status line means when its text does not say it, in a few English words: "block
// not acknowledged" for "1", "flash write not acknowledged" for "2", unless the block failed
// because the port's adapter has gone or the run is being cancelled, which it then says;
// empty for every other text. Asked while the run is where it set the status.
std::string_view StatusMeaning(std::string_view text);
