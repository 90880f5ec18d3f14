#pragma once

#include "OutputOptions.h"

#include <ThaiNationalID.h>

#include <string>
#include <string_view>

// First line of a data log begun in the standard layout; commas whatever the separator.
inline constexpr std::string_view DataLogHeader =
    "วันที่,เวลา,เลขประจำตัวประชาชน,คำนำหน้า,ชื่อ,ชื่อกลางและนามสกุล,คำนำหน้า(E),ชื่อ(E),"
    "ชื่อกลางและนามสกุล(E),วันเกิด,เพศ,ศาสนา,อายุขณะทำบัตร,อายุปัจจุบัน,บ้านเลขที่,หมู่ที่,ตรอก,ซอย,ถนน,ตำบล,"
    "อำเภอ,จังหวัด,วันออกบัตร,วันบัตรหมดอายุ,เลขประจำบัตร,สถานที่ออกบัตร,หมายเลขคำขอ,กำหนดเอง 1,"
    "กำหนดเอง 2,กำหนดเอง 3,กำหนดเอง 4,ภาพถ่าย";

// The standard line (31 fields, 32 with photo reading on) from the record in the forms the
// window shows: read date and time, citizen number, names, dates, sex, religion, ages,
// address parts as stored, card data, the custom texts and the photograph's path. Throws
// CardError when a date or religion code cannot be formatted.
std::string StandardLogLine(const ThaiNationalID& record, const OutputOptions& options);

// The line of a displayed read: the standard layout, or the template's when LogStyle is 1.
std::string BuildLogLine(const ThaiNationalID& record, const OutputOptions& options, const std::string& templateText);
