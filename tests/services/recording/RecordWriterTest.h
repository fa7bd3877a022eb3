#pragma once

#include "tests/services/store/RecordStoreTest.h"

// The record writer on each engine: what its store holds once faults are over.
class RecordWriterTest : public RecordStoreTest {};
