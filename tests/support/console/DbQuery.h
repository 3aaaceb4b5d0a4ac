#pragma once
// Reads the test database as the tests' root client: rows joined by "|", fields by ",".
#include <string>

std::string QueryTestDb(const std::string& Database, const std::string& Sql);
