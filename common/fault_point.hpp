// Named places on the program's threads where a test build can make an
// exception appear, to show that every thread hands what it throws back to
// the entry guard. In the program a fault point does nothing; a test
// program links its own definition in place of fault_point.cpp.
#pragma once

void fault_point(const char* where);
