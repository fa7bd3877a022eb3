#pragma once

#include "tests/records/RecordStoreTest.h"

// The record writer on each engine: what its store holds once faults are over.
class RecordWriterTest : public RecordStoreTest {};
