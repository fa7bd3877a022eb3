#pragma once

#include <string>

// Why a job is refused, with the job's file, on stderr.
void ExplainJobRefusal(const std::string& job, const std::string& reason);

// Production mode refuses a bare image: says so on stderr.
void ExplainBareImageRefusal(const std::string& image);

// `kavflash job check`: verifies JOB and shows what it releases and who signed it.
int RunJobCheck(const std::string& job);
