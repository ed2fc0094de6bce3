/*
 * Maps the type texts of the supported servers to ODBC type descriptions. One static catalogue
 * holds the rows of each back end in its own index range. ParseTypeText takes a type text apart,
 * FindRow chooses the closest catalogue row, and DescribeColumnType combines that row with the
 * lengths, values and modifiers of the text to get sizes, digits and the reported name. The type
 * information result is built from the same rows, in the order given by TypeInfoOrder. Row numbers
 * are used as constants in several places, so inserting or moving a catalogue row means adjusting
 * the ranges, the aliases and the MySQL order.
 */
#include "sql/type_catalogue.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "core/diagnostics.h"
#include "server/result_set.h"

namespace {

// Marks a cell without a value. GetTypeCellText compares the content with it, and GetTypeCellInt
// reports no value because the word does not parse as a number.
constexpr const char* N = "NULL";

}  // namespace

// Cells 0 to 19 of each row: TYPE_NAME, DATA_TYPE, COLUMN_SIZE, LITERAL_PREFIX, LITERAL_SUFFIX,
// CREATE_PARAMS, NULLABLE, CASE_SENSITIVE, SEARCHABLE, UNSIGNED_ATTRIBUTE, FIXED_PREC_SCALE,
// AUTO_UNIQUE_VALUE, LOCAL_TYPE_NAME, MINIMUM_SCALE, MAXIMUM_SCALE, SQL_DATA_TYPE,
// SQL_DATETIME_SUB, NUM_PREC_RADIX, INTERVAL_PRECISION, default C type.
const ttyperow TypeCatalogue[TypeCatalogueSize] = {
    {{"bit", -7, "1", N, N, N, 1, "0", 3, N, "0", N, "bit(1)", N, N, -7, N, N, N, -2}},  // 0
    {{"tinyint", -6, "3", N, N, N, 1, "0", 3, "0", "0", "0", "tinyint", N, N, -6, N, "10", N, -6}},  // 1
    {{"tinyint unsigned", -6, "3", N, N, N, 1, "0", 3, "1", "0", "0", "tinyint unsigned", N, N, -6, N, "10", N, -6}},  // 2
    {{"tinyint auto_increment", -6, "3", N, N, N, 0, "0", 3, "0", "0", "1", "tinyint auto_increment", N, N, -6, N, "10", N, -6}},  // 3
    {{"tinyint unsigned auto_increment", -6, "3", N, N, N, 0, "0", 3, "1", "0", "1", "tinyint unsigned auto_increment", N, N, -6, N, "10", N, -6}},  // 4
    {{"bigint", -5, "19", N, N, N, 1, "0", 3, "0", "0", "0", "bigint", N, N, -5, N, "10", N, -25}},  // 5
    {{"bigint unsigned", -5, "20", N, N, N, 1, "0", 3, "1", "0", "0", "bigint unsigned", N, N, -5, N, "10", N, -27}},  // 6
    {{"bigint auto_increment", -5, "19", N, N, N, 0, "0", 3, "0", "0", "1", "bigint auto_increment", N, N, -5, N, "10", N, -25}},  // 7
    {{"bigint unsigned auto_increment", -5, "20", N, N, N, 0, "0", 3, "1", "0", "1", "bigint unsigned auto_increment", N, N, -5, N, "10", N, -27}},  // 8
    {{"long varbinary", -4, "16777215", "0x", N, N, 1, "0", 3, N, "0", N, "mediumblob", N, N, -4, N, N, N, -2}},  // 9
    {{"blob", -4, "65535", "'", "'", N, 1, "0", 3, N, "0", N, "blob", N, N, -4, N, N, N, -2}},  // 10
    {{"longblob", -4, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "longblob", N, N, -4, N, N, N, -2}},  // 11
    {{"tinyblob", -4, "255", "'", "'", N, 1, "0", 3, N, "0", N, "tinyblob", N, N, -4, N, N, N, -2}},  // 12
    {{"mediumblob", -4, "16777215", "'", "'", N, 1, "0", 3, N, "0", N, "mediumblob", N, N, -4, N, N, N, -2}},  // 13
    {{"varbinary", -3, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varbinary", N, N, -3, N, N, N, -2}},  // 14
    {{"binary", -2, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "binary", N, N, -2, N, N, N, -2}},  // 15
    {{"text", -1, "65535", "'", "'", N, 1, "0", 3, N, "0", N, "text(0-65535)", N, N, -1, N, N, N, 1}},  // 16
    {{"mediumtext", -1, "16777215", "'", "'", N, 1, "0", 3, N, "0", N, "mediumtext", N, N, -1, N, N, N, 1}},  // 17
    {{"longtext", -1, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "longtext", N, N, -1, N, N, N, 1}},  // 18
    {{"tinytext", -1, "255", "'", "'", N, 1, "0", 3, N, "0", N, "tinytext", N, N, -1, N, N, N, 1}},  // 19
    {{"char", 1, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "char", N, N, 1, N, N, N, 1}},  // 20
    {{"numeric", 2, "65", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "numeric", "0", "38", 2, N, "10", N, 4}},  // 21
    {{"decimal", 3, "65", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "decimal", "0", "38", 3, N, "10", N, 4}},  // 22
    {{"integer", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "integer", N, N, 4, N, "10", N, 4}},  // 23
    {{"integer unsigned", 4, "10", N, N, N, 1, "0", 3, "1", "0", "0", "integer unsigned", N, N, 4, N, "10", N, 4}},  // 24
    {{"int", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "integer", N, N, 4, N, "10", N, 4}},  // 25
    {{"int unsigned", 4, "10", N, N, N, 1, "0", 3, "1", "0", "0", "integer unsigned", N, N, 4, N, "10", N, 4}},  // 26
    {{"mediumint", 4, "7", N, N, N, 1, "0", 3, "0", "0", "0", "Medium integer", N, N, 4, N, "10", N, 4}},  // 27
    {{"mediumint unsigned", 4, "8", N, N, N, 1, "0", 3, "1", "0", "0", "Medium integer unsigned", N, N, 4, N, "10", N, 4}},  // 28
    {{"integer auto_increment", 4, "10", N, N, N, 0, "0", 3, "0", "0", "1", "integer auto_increment", N, N, 4, N, "10", N, 4}},  // 29
    {{"integer unsigned auto_increment", 4, "10", N, N, N, 0, "0", 3, "1", "0", "1", "integer unsigned auto_increment", N, N, 4, N, "10", N, 4}},  // 30
    {{"int auto_increment", 4, "10", N, N, N, 0, "0", 3, "0", "0", "1", "integer auto_increment", N, N, 4, N, "10", N, 4}},  // 31
    {{"int unsigned auto_increment", 4, "10", N, N, N, 0, "0", 3, "1", "0", "1", "integer unsigned auto_increment", N, N, 4, N, "10", N, 4}},  // 32
    {{"mediumint auto_increment", 4, "7", N, N, N, 0, "0", 3, "0", "0", "1", "Medium integer auto_increment", N, N, 4, N, "10", N, 4}},  // 33
    {{"mediumint unsigned auto_increment", 4, "8", N, N, N, 0, "0", 3, "1", "0", "1", "Medium integer unsigned auto_increment", N, N, 4, N, "10", N, 4}},  // 34
    {{"smallint", 5, "5", N, N, N, 1, "0", 3, "0", "0", "0", "smallint", N, N, 5, N, "10", N, 5}},  // 35
    {{"smallint unsigned", 5, "5", N, N, N, 1, "0", 3, "1", "0", "0", "smallint unsigned", N, N, 5, N, "10", N, 5}},  // 36
    {{"smallint auto_increment", 5, "5", N, N, N, 0, "0", 3, "0", "0", "1", "smallint auto_increment", N, N, 5, N, "10", N, 5}},  // 37
    {{"smallint unsigned auto_increment", 5, "5", N, N, N, 0, "0", 3, "1", "0", "1", "smallint unsigned auto_increment", N, N, 5, N, "10", N, 5}},  // 38
    {{"double", 8, "15", N, N, N, 1, "0", 3, "0", "0", "0", "double", "0", "4", 8, N, "10", N, 8}},  // 39
    {{"double auto_increment", 8, "15", N, N, N, 0, "0", 3, "0", "0", "1", "double auto_increment", "0", "4", 8, N, "10", N, 8}},  // 40
    {{"double", 6, "15", N, N, N, 1, "0", 3, "0", "0", "0", "double", "0", "4", 6, N, "10", N, 7}},  // 41
    {{"double auto_increment", 6, "15", N, N, N, 0, "0", 3, "0", "0", "1", "double auto_increment", "0", "4", 6, N, "10", N, 7}},  // 42
    {{"float", 7, "7", N, N, N, 1, "0", 3, "0", "0", "0", "float", "0", "2", 7, N, "10", N, 7}},  // 43
    {{"float auto_increment", 7, "7", N, N, N, 0, "0", 3, "0", "0", "1", "float auto_increment", "0", "2", 7, N, "10", N, 7}},  // 44
    {{"date", 91, "10", "'", "'", N, 1, "0", 3, N, "0", N, "date", N, N, 9, 1, N, N, 9}},  // 45
    {{"time", 92, "15", "'", "'", N, 1, "0", 3, N, "0", N, "time", "0", "6", 9, 2, N, N, 10}},  // 46
    {{"year", 5, "4", N, N, N, 1, "0", 3, "0", "0", "0", "year", N, N, 5, N, "10", N, 5}},  // 47
    {{"datetime", 93, "26", "'", "'", N, 1, "0", 3, N, "0", N, "datetime", "0", "6", 9, 3, N, N, 11}},  // 48
    {{"timestamp", 93, "26", "'", "'", N, 1, "0", 3, N, "0", N, "timestamp", "0", "6", 9, 3, N, N, 11}},  // 49
    {{"varchar", 12, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varchar", N, N, 12, N, N, N, 1}},  // 50
    {{"enum", 12, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varchar", N, N, 12, N, N, N, 1}},  // 51
    {{"set", 12, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varchar", N, N, 12, N, N, N, 1}},  // 52
    {{"string", 12, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varchar", N, N, 12, N, N, N, 1}},  // 53
    {{"real", 6, "15", N, N, N, 1, "0", 3, "0", "0", "0", "double", "0", "4", 6, N, "10", N, 7}},  // 54
    {{"unknown", -4, "16777215", "0x", N, N, 1, "0", 3, N, "0", N, "mediumblob", N, N, -4, N, N, N, -2}},  // 55
    {{"16", -7, "1", N, N, N, 1, "0", 3, N, "0", N, "bit(1)", N, N, -7, N, N, N, -2}},  // 56
    {{"1", -6, "3", N, N, N, 1, "0", 3, "0", "0", "0", "tinyint", N, N, -6, N, "10", N, -6}},  // 57
    {{"501", -6, "3", N, N, N, 1, "0", 3, "1", "0", "0", "tinyint unsigned", N, N, -6, N, "10", N, -6}},  // 58
    {{"8", -5, "19", N, N, N, 1, "0", 3, "0", "0", "0", "bigint", N, N, -5, N, "10", N, -25}},  // 59
    {{"508", -5, "20", N, N, N, 1, "0", 3, "1", "0", "0", "bigint unsigned", N, N, -5, N, "10", N, -27}},  // 60
    {{"252", -4, "65535", "'", "'", N, 1, "0", 3, N, "0", N, "blob", N, N, -4, N, N, N, -2}},  // 61
    {{"251", -4, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "longblob", N, N, -4, N, N, N, -2}},  // 62
    {{"249", -4, "255", "'", "'", N, 1, "0", 3, N, "0", N, "tinyblob", N, N, -4, N, N, N, -2}},  // 63
    {{"250", -4, "16777215", "'", "'", N, 1, "0", 3, N, "0", N, "mediumblob", N, N, -4, N, N, N, -2}},  // 64
    {{"601", -3, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varbinary", N, N, -3, N, N, N, -2}},  // 65
    {{"600", -2, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "binary", N, N, -2, N, N, N, -2}},  // 66
    {{"752", -1, "65535", "'", "'", N, 1, "0", 3, N, "0", N, "text(0-65535)", N, N, -1, N, N, N, 1}},  // 67
    {{"750", -1, "16777215", "'", "'", N, 1, "0", 3, N, "0", N, "mediumtext", N, N, -1, N, N, N, 1}},  // 68
    {{"751", -1, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "longtext", N, N, -1, N, N, N, 1}},  // 69
    {{"749", -1, "255", "'", "'", N, 1, "0", 3, N, "0", N, "tinytext", N, N, -1, N, N, N, 1}},  // 70
    {{"254", 1, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "char", N, N, 1, N, N, N, 1}},  // 71
    {{"246", 3, "65", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "decimal", "0", "38", 3, N, "10", N, 4}},  // 72
    {{"3", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "integer", N, N, 4, N, "10", N, 4}},  // 73
    {{"503", 4, "10", N, N, N, 1, "0", 3, "1", "0", "0", "integer unsigned", N, N, 4, N, "10", N, 4}},  // 74
    {{"9", 4, "7", N, N, N, 1, "0", 3, "0", "0", "0", "mediumint", N, N, 4, N, "10", N, 4}},  // 75
    {{"509", 4, "8", N, N, N, 1, "0", 3, "1", "0", "0", "mediumint unsigned", N, N, 4, N, "10", N, 4}},  // 76
    {{"2", 5, "5", N, N, N, 1, "0", 3, "0", "0", "0", "smallint", N, N, 5, N, "10", N, 5}},  // 77
    {{"502", 5, "5", N, N, N, 1, "0", 3, "1", "0", "0", "smallint unsigned", N, N, 5, N, "10", N, 5}},  // 78
    {{"5", 8, "15", N, N, N, 1, "0", 3, "0", "0", "0", "double", "0", "4", 8, N, "10", N, 8}},  // 79
    {{"4", 7, "7", N, N, N, 1, "0", 3, "0", "0", "0", "float", "0", "2", 7, N, "10", N, 7}},  // 80
    {{"10", 9, "10", "'", "'", N, 1, "0", 3, N, "0", N, "date", N, N, 9, 9, N, N, 9}},  // 81
    {{"11", 10, "15", "'", "'", N, 1, "0", 3, N, "0", N, "time", "0", "6", 9, 10, N, N, 10}},  // 82
    {{"13", 5, "4", N, N, N, 1, "0", 3, "0", "0", "0", "year", N, N, 5, N, "10", N, 5}},  // 83
    {{"12", 11, "26", "'", "'", N, 1, "0", 3, N, "0", N, "datetime", "0", "6", 9, 11, N, N, 11}},  // 84
    {{"7", 11, "26", "'", "'", N, 1, "0", 3, N, "0", N, "timestamp", "0", "6", 9, 11, N, N, 11}},  // 85
    {{"253", 12, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varchar", N, N, 12, N, N, N, 1}},  // 86
    {{"247", 12, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varchar", N, N, 12, N, N, N, 1}},  // 87
    {{"248", 12, "255", "'", "'", "length", 1, "0", 3, N, "0", N, "varchar", N, N, 12, N, N, N, 1}},  // 88
    {{"BFILE", -4, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "BFILE", N, N, -4, N, N, N, -2}},  // 89
    {{"BLOB", -4, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "BLOB", N, N, -4, N, N, N, -2}},  // 90
    {{"LONG RAW", -4, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "LONG RAW", N, N, -4, N, N, N, -2}},  // 91
    {{"RAW", -2, "2000", "'", "'", "length", 1, "0", 3, N, "0", N, "RAW", N, N, -2, N, N, N, -2}},  // 92
    {{"CLOB", -1, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "CLOB", N, N, -1, N, N, N, 1}},  // 93
    {{"LONG", -1, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "LONG", N, N, -1, N, N, N, 1}},  // 94
    {{"NCLOB", -1, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "NCLOB", N, N, -1, N, N, N, 1}},  // 95
    {{"CHAR", 1, "2000", "'", "'", "max length", 1, "0", 3, N, "0", N, "CHAR", N, N, 1, N, N, N, 1}},  // 96
    {{"NUMBER", 3, "38", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "NUMBER", "0", "19", 3, N, "10", N, 1}},  // 97
    {{"DECIMAL", 3, "38", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "DECIMAL", "0", "19", 3, N, "10", N, 1}},  // 98
    {{"BINARY_FLOAT", 6, "15", N, N, N, 1, "0", 3, "0", "0", "0", "BINARY_FLOAT", "0", "4", 6, N, "10", N, 7}},  // 99
    {{"DOUBLE", 8, "23", N, N, N, 1, "0", 3, "0", "0", "0", "DOUBLE", "0", "4", 8, N, "10", N, 8}},  // 100
    {{"BINARY_DOUBLE", 8, "23", N, N, N, 1, "0", 3, "0", "0", "0", "BINARY_DOUBLE", "0", "4", 8, N, "10", N, 8}},  // 101
    {{"DATE", 11, "19", "'", "'", N, 1, "0", 3, N, "0", N, "DATE", "0", "0", 9, 3, N, N, 11}},  // 102
    {{"TIMESTAMP", 11, "19", "'", "'", N, 1, "0", 3, N, "0", N, "TIMESTAMP", "0", "0", 9, 3, N, N, 11}},  // 103
    {{"VARCHAR2", 12, "4000", "'", "'", "max length", 1, "0", 3, N, "0", N, "VARCHAR2", N, N, 12, N, N, N, 1}},  // 104
    {{"NVARCHAR2", 12, "2000", "'", "'", "max length", 1, "0", 3, N, "0", N, "NVARCHAR2", N, N, 12, N, N, N, 1}},  // 105
    {{"unknown", -4, "16777215", "0x", N, N, 1, "0", 3, N, "0", N, "mediumblob", N, N, -4, N, N, N, -2}},  // 106
    {{"smallint", 5, "5", N, N, N, 1, "0", 3, "0", "0", "0", "smallint", N, N, 5, N, "10", N, 5}},  // 107
    {{"varchar", 12, "4000", "'", "'", "max length", 1, "0", 3, N, "0", N, "VARCHAR2", N, N, 12, N, N, N, 1}},  // 108
    {{"int", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "integer", N, N, 4, N, "10", N, 4}},  // 109
    {{"BIGINT", -5, "19", N, N, N, 1, "0", 3, "0", "0", "0", "bigint", N, N, -5, N, "10", N, -25}},  // 110
    {{"BLOB", -4, "2147483647", "BLOB(X'", "')", N, 1, "0", 3, N, "0", N, "BLOB", N, N, -4, N, N, N, -2}},  // 111
    {{"CLOB", -1, "2147483647", "'", "'", "LENGTH", 1, "0", 3, N, "0", N, "CLOB", N, N, -1, N, N, N, 1}},  // 112
    {{"DBCLOB", -1, "2147483647", "G'", "'", "LENGTH", 1, "0", 3, N, "0", N, "DBCLOB", N, N, -1, N, N, N, 1}},  // 113
    {{"CHAR", 1, "254", "'", "'", "LENGTH ", 1, "0", 3, N, "0", N, "CHAR", N, N, 1, N, N, N, 1}},  // 114
    {{"NUMBER", 3, "38", N, N, "PRECISION,SCALE", 1, "0", 3, "0", "0", "0", "NUMBER", "0", "19", 3, N, "10", N, 1}},  // 115
    {{"DECIMAL", 3, "38", N, N, "PRECISION,SCALE", 1, "0", 3, "0", "0", "0", "DECIMAL", "0", "19", 3, N, "10", N, 3}},  // 116
    {{"INTEGER", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "INTEGER", N, N, 4, N, "10", N, 4}},  // 117
    {{"SMALLINT", 5, "5", N, N, N, 1, "0", 3, "0", "0", "0", "SMALLINT", N, N, 5, N, "10", N, 5}},  // 118
    {{"FLOAT", 6, "53", N, N, N, 1, "0", 3, "0", "0", "0", "FLOAT", "0", "4", 6, N, "10", N, 7}},  // 119
    {{"REAL", 7, "24", N, N, N, 1, "0", 0, "0", "0", "0", "REAL", "0", "2", 7, N, "10", N, 7}},  // 120
    {{"DOUBLE", 8, "53", N, N, N, 1, "0", 3, "0", "0", "0", "DOUBLE", "0", "4", 8, N, "10", N, 8}},  // 121
    {{"DATETIME", 9, "10", "'", "'", N, 1, "0", 3, N, "0", N, "DATETIME", N, N, 9, 9, N, N, 9}},  // 122
    {{"VARCHAR", 12, "32672", "'", "'", "LENGTH", 1, "0", 3, N, "0", N, "VARCHAR2", N, N, 12, N, N, N, 1}},  // 123
    {{"VARGRAPHIC", 12, "16336", "G'", "'", "LENGTH", 1, "0", 3, N, "0", N, "VARGRAPHIC", N, N, 12, N, N, N, 1}},  // 124
    {{"DATE", 91, "10", "'", "'", N, 1, "0", 3, N, "0", N, "DATE", N, N, 9, 1, N, N, 9}},  // 125
    {{"TIME", 92, "8", "'", "'", N, 1, "0", 3, N, "0", N, "TIME", N, N, 9, 2, N, N, 10}},  // 126
    {{"TIMESTAMP", 93, "26", "'", "'", N, 1, "0", 3, N, "0", N, "TIMESTAMP", "0", "0", 9, 3, N, N, 11}},  // 127
    {{"unknown", -4, "2147483647", "0x", N, N, 1, "0", 3, N, "0", N, "BLOB", N, N, -4, N, N, N, -2}},  // 128
    {{"int", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "INTEGER", N, N, 4, N, "10", N, 4}},  // 129
    {{"CHARACTER", 1, "254", "'", "'", "LENGTH ", 1, "0", 3, N, "0", N, "CHAR", N, N, 1, N, N, N, 1}},  // 130
    {{"realphp", 8, "53", N, N, N, 1, "0", 3, "0", "0", "0", "DOUBLE", "0", "4", 8, N, "10", N, 8}},  // 131
    {{"string", 12, "32672", "'", "'", "LENGTH", 1, "0", 3, N, "0", N, "VARCHAR2", N, N, 12, N, N, N, 1}},  // 132
    {{"CLOB UNICODE", -10, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "CLOB UNICODE", N, N, -10, N, N, N, -8}},  // 133
    {{"VARCHAR UNICODE", -9, "2000", "'", "'", "max length", 1, "0", 3, N, "0", N, "VARCHAR UNICODE", N, N, -9, N, N, N, -8}},  // 134
    {{"BOOLEAN", -7, "1", N, N, N, 1, "0", 3, N, "0", N, "BOOLEAN", N, N, -7, N, N, N, -2}},  // 135
    {{"BLOB", -4, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "BLOB", N, N, -4, N, N, N, -2}},  // 136
    {{"CLOB", -1, "2147483647", "'", "'", N, 1, "0", 3, N, "0", N, "CLOB", N, N, -1, N, N, N, 1}},  // 137
    {{"CHAR", 1, "8000", "'", "'", "max length", 1, "0", 3, N, "0", N, "CHAR", N, N, 1, N, N, N, 1}},  // 138
    {{"CHARACTER", 1, "8000", "'", "'", "max length", 1, "0", 3, N, "0", N, "CHARACTER", N, N, 1, N, N, N, 1}},  // 139
    {{"FIXED", 2, "38", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "FIXED", "0", "19", 2, N, "10", N, 4}},  // 140
    {{"INT", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "INT", N, N, 4, N, "10", N, 4}},  // 141
    {{"INTEGER", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "INTEGER", N, N, 4, N, "10", N, 4}},  // 142
    {{"SMALLINT", 5, "5", N, N, N, 1, "0", 3, "0", "0", "0", "SMALLINT", N, N, 5, N, "10", N, 5}},  // 143
    {{"FLOAT", 8, "23", N, N, N, 1, "0", 3, "0", "0", "0", "FLOAT", "0", "4", 8, N, "10", N, 8}},  // 144
    {{"DATE", 9, "10", "'", "'", N, 1, "0", 3, N, "0", N, "DATE", N, N, 9, 9, N, N, 9}},  // 145
    {{"TIME", 10, "8", "'", "'", N, 1, "0", 3, N, "0", N, "TIME", N, N, 9, 10, N, N, 10}},  // 146
    {{"TIMESTAMP", 11, "19", "'", "'", N, 1, "0", 3, N, "0", N, "TIMESTAMP", "0", "0", 9, 11, N, N, 11}},  // 147
    {{"VARCHAR", 12, "8000", "'", "'", "max length", 1, "0", 3, N, "0", N, "VARCHAR", N, N, 12, N, N, N, 1}},  // 148
    {{"unknown", -4, "16777215", "0x", N, N, 1, "0", 3, N, "0", N, "mediumblob", N, N, -4, N, N, N, -2}},  // 149
    {{"smallint", 5, "5", N, N, N, 1, "0", 3, "0", "0", "0", "smallint", N, N, 5, N, "10", N, 5}},  // 150
    {{"varchar", 12, "4000", "'", "'", "max length", 1, "0", 3, N, "0", N, "VARCHAR2", N, N, 12, N, N, N, 1}},  // 151
    {{"int", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "integer", N, N, 4, N, "10", N, 4}},  // 152
};

namespace {

// Ranges in TBackEnd order: MySQL, Oracle, MaxDB, DB2.
constexpr TTypeRange Ranges[] = {
    {0, 51, 89, 55},
    {89, 106, 110, 106},
    {133, 149, 153, 149},
    {110, 128, 133, 128},
};

// Decimal texts of the integer cells (-99 to 299).
struct IntegerTexts {
  // The texts are built at compile time so that GetTypeCellText can return a view of a number cell
  // without allocating. A number cell outside these bounds cannot be read as text.
  static constexpr int Lowest = -99, Highest = 299;
  // Five characters hold a sign, up to three digits and a terminating zero, which the zero
  // initialisation supplies.
  char text[Highest - Lowest + 1][5] = {};
  constexpr IntegerTexts() {
    for (int v = Lowest; v <= Highest; ++v) {
      char* t = text[v - Lowest];
      int n = v < 0 ? -v : v, i = 0;
      char digits[4] = {};
      int count = 0;
      do {
        // Digits come out lowest first: 205 is stored as 5, 0, 2 and then copied backwards behind
        // the optional sign.
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n > 0);
      if (v < 0) t[i++] = '-';
      while (count > 0) t[i++] = digits[--count];
    }
  }
};
// Static storage keeps the views handed out by GetTypeCellText valid for the whole run. The text
// of -25 sits at index -25 + 99 = 74.
constexpr IntegerTexts CellNumbers;

// The one bounds check for cell numbers; both cell readers go through it before touching the
// array.
const ttypecell& CellOf(const ttyperow& row, int cell) {
  if (cell < 0 || cell >= TypeCellCount) ThrowRangeCheck();
  return row.cells[cell];
}

// A server type text taken apart: "int(8) unsigned zerofill" is the name "int", the numbers 8 and
// the modifiers unsigned and zerofill; "enum('a (b)','c')" the name "enum" and two values.
struct TTypeText {
  std::string name;                 // lower case, words joined by one blank
  std::vector<std::string> words;   // the words after the name, lower case
  bool hasGroup = false;
  // Starts true so that a text without a group, such as int, is not taken for a damaged one.
  bool readable = true;             // the group holds numbers (or quoted values)
  std::vector<std::string> values;  // quoted values, unescaped
  // The first and second number of the group: decimal(10,2) gives 10 and 2. Both stay empty for
  // quoted values.
  std::optional<std::int64_t> length, scale;
  bool unsigned_ = false, zerofill = false;
};

// Converts A to Z and leaves other bytes alone, so UTF-8 sequences pass unchanged and no locale is
// involved.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Appends to the list without emptying it. Runs of blanks add no empty words.
void SplitWords(std::string_view text, std::vector<std::string>& words) {
  std::string word;
  for (char c : text) {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
    } else {
      word.push_back(LowerAscii(c));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
}

// A decimal number of at most 10 digits (surrounding blanks allowed).
std::optional<std::int64_t> ReadSize(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // Ten digits give at most 9999999999, which leaves ample room in 64 bits for the later
  // multiplication by the bytes per character.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    // A sign or a decimal point also ends up here, so a negative size counts as unreadable.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Works in three steps: comments are removed, the text before the first parenthesis becomes the
// name, and the group is read into numbers or quoted values, with the words behind it as
// modifiers. It does not fail on damaged text; it clears readable and leaves the decision to
// FindRow.
TTypeText ParseTypeText(std::string_view text) {
  // Comments such as "/* mariadb-5.3 */" are no part of the type.
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      std::size_t end = text.find("*/", i + 2);
      // A comment that is not closed swallows the rest of the text.
      if (end == std::string_view::npos) break;
      // Stops on the closing slash, and the loop's own increment steps past it. The blank put in
      // its place keeps the words on both sides apart.
      i = end + 1;
      plain.push_back(' ');
    } else {
      plain.push_back(text[i]);
    }
  }
  TTypeText t;
  std::size_t open = plain.find('(');
  std::vector<std::string> head;
  // Without a parenthesis open is npos and substr yields the whole text.
  SplitWords(std::string_view(plain).substr(0, open), head);
  if (open != std::string::npos) {
    t.hasGroup = true;
    // One empty item exists from the start, so items.back() is valid for the first character of
    // the group.
    std::vector<std::string> items(1);
    std::size_t i = open + 1;
    bool closed = false, quotedItem = false;
    int depth = 0;
    for (; i < plain.size(); ++i) {
      // Quotes are handled before parentheses and commas, so those characters inside a value, as
      // in enum('a (b)','c'), do not end the group or split an item.
      char c = plain[i];
      if (c == '\'' || c == '"') {
        // A quoted value: a doubled quote or a backslash escape stands for the character.
        std::string value;
        std::size_t j = i + 1;
        bool ended = false;
        for (; j < plain.size(); ++j) {
          if (plain[j] == '\\' && j + 1 < plain.size()) {
            // The character after the backslash is taken literally, so an escaped quote does not
            // end the value.
            value.push_back(plain[++j]);
          } else if (plain[j] == c) {
            if (j + 1 < plain.size() && plain[j + 1] == c) {
              value.push_back(c);
              ++j;
            } else {
              ended = true;
              break;
            }
          } else {
            value.push_back(plain[j]);
          }
        }
        // A value without its closing quote leaves closed false, which makes the whole group
        // unreadable.
        if (!ended) break;
        t.values.push_back(std::move(value));
        quotedItem = true;
        // Moves to the closing quote; the loop then continues with the character behind it.
        i = j;
      } else if (c == '(') {
        ++depth;
        items.back().push_back(c);
      } else if (c == ')') {
        // Just a parenthesis at depth 0 closes the group. Nested pairs are kept as part of the
        // item, along with any commas between them.
        if (depth == 0) {
          closed = true;
          break;
        }
        --depth;
        items.back().push_back(c);
      } else if (c == ',' && depth == 0) {
        items.emplace_back();
      } else {
        items.back().push_back(c);
      }
    }
    t.readable = closed;
    // Numbers are read when no quoted value was found. One or two are accepted: int() has an empty
    // first item and int(1,2,3) has too many, so both become unreadable.
    if (closed && !quotedItem) {
      if (items.size() > 2) t.readable = false;
      if (!items.empty()) t.length = ReadSize(items[0]);
      if (items.size() > 1) t.scale = ReadSize(items[1]);
      if (!t.length || (items.size() > 1 && !t.scale)) t.readable = false;
    }
    // Here i still points at the closing parenthesis, so the words start one character later.
    if (closed) SplitWords(std::string_view(plain).substr(i + 1), t.words);
  }
  // Modifiers written without a group ("double unsigned") belong to the words too.
  while (head.size() > 1 && (head.back() == "unsigned" || head.back() == "signed" || head.back() == "zerofill")) {
    // Words are taken from the end and inserted in front, which keeps their order: double unsigned
    // zerofill yields the name double and the words unsigned, zerofill. The size test above leaves
    // at least one word as the name.
    t.words.insert(t.words.begin(), head.back());
    head.pop_back();
  }
  for (const std::string& w : head) {
    if (!t.name.empty()) t.name.push_back(' ');
    t.name += w;
  }
  for (const std::string& w : t.words) {
    if (w == "unsigned") t.unsigned_ = true;
    // MySQL makes a zerofill column unsigned by itself, so the word alone sets both flags.
    if (w == "zerofill") t.zerofill = t.unsigned_ = true;
  }
  return t;
}

// The first match in the range wins, whatever the case. MySQL has two rows named double, 39 and
// 41, and this search returns 39 with data type 8.
const ttyperow* FindNamedRow(const TTypeRange& range, std::string_view name) {
  for (std::size_t i = range.first; i < range.searchend; ++i)
    if (EqualsIgnoreCase(name, TypeCatalogue[i].cells[tcTypeName].text)) return &TypeCatalogue[i];
  return nullptr;
}

// MySQL and MariaDB names that no row carries, and the row that holds their values.
const ttyperow* FindMySqlAlias(const TTypeText& t) {
  // The names are in lower case because ParseTypeText delivers them that way and the comparison is
  // exact. Each number is an index into the catalogue: json, for instance, borrows row 18,
  // longtext.
  static constexpr struct {
    const char* name;
    std::size_t row;
  } Aliases[] = {
      {"uuid", 20}, {"inet6", 50}, {"inet4", 50}, {"json", 18}, {"bool", 1}, {"boolean", 1},
      {"double precision", 39}, {"dec", 22}, {"fixed", 22}, {"nchar", 20}, {"national char", 20},
      {"character", 20}, {"nvarchar", 50}, {"national varchar", 50}, {"character varying", 50},
      {"long", 17}, {"long varchar", 17}, {"int1", 1}, {"int2", 35}, {"int3", 27}, {"int4", 25},
      {"int8", 5}, {"middleint", 27}, {"geometry", 11}, {"point", 11}, {"linestring", 11},
      {"polygon", 11}, {"multipoint", 11}, {"multilinestring", 11}, {"multipolygon", 11},
      {"geometrycollection", 11}, {"geomcollection", 11},
  };
  for (const auto& a : Aliases)
    if (t.name == a.name) return &TypeCatalogue[a.row];
  return nullptr;
}

// Positions of the binary and varchar rows in the catalogue; they have to follow when rows are
// moved.
constexpr std::size_t MySqlBinaryRow = 15, MySqlVarcharRow = 50;

// Expects the lower-case name that ParseTypeText produces.
bool IsEnumOrSet(std::string_view name) { return name == "enum" || name == "set"; }

struct TFoundRow {
  const ttyperow* row;
  // Decides which name DescribeColumnType reports: the row's own when true, otherwise the name and
  // words of the column's text.
  bool exact;  // found by the whole text without its group
};

// Tries the most specific reading first: special MySQL cases, the name with its words, the name
// with unsigned, the name alone, then the MySQL aliases. It always returns a row, at worst the
// range's unknown one.
TFoundRow FindRow(TBackEnd backend, const TTypeText& t) {
  const TTypeRange& range = TypeRangeOf(backend);
  // Compares the ranges and not the back end itself, so a back-end value that TypeRangeOf maps to
  // the first range gets the MySQL rules too.
  const bool mysql = range.first == TypeRangeOf(beMySQL).first;
  // bit(1) and plain bit keep the bit row; bit(8) holds more than a yes or no and is treated as
  // binary data.
  if (mysql && t.name == "bit" && t.length && *t.length > 1) return {&TypeCatalogue[MySqlBinaryRow], false};
  // A group that cannot be read makes the type doubtful, and the column is then handled as
  // varchar. Enum and set are exempt, since their own rows still fit.
  if (mysql && t.hasGroup && !t.readable && !IsEnumOrSet(t.name)) return {&TypeCatalogue[MySqlVarcharRow], false};
  std::string full = t.name;
  for (const std::string& w : t.words) full += " " + w;
  // For int(10) unsigned the full text is int unsigned, which has a row of its own, so the match
  // is exact.
  if (const ttyperow* row = FindNamedRow(range, full)) return {row, true};
  if (t.unsigned_ && !t.name.empty()) {
    // Catches further modifiers: int unsigned zerofill has no row, but int unsigned has. Going
    // straight to the bare name would lose the unsigned attribute.
    if (const ttyperow* row = FindNamedRow(range, t.name + " unsigned")) return {row, false};
  }
  if (!t.name.empty()) {
    // Drops the remaining words, so varchar(20) character set utf8 still finds varchar.
    if (const ttyperow* row = FindNamedRow(range, t.name)) return {row, t.words.empty()};
  }
  if (mysql) {
    if (const ttyperow* row = FindMySqlAlias(t)) return {row, false};
  }
  return {&TypeCatalogue[range.unknown], false};
}

// Characters of a value: code points in UTF-8, else bytes.
std::int64_t CharacterCount(std::string_view value, bool utf8) {
  if (!utf8) return static_cast<std::int64_t>(value.size());
  // Continuation bytes of UTF-8 have the bit pattern 10xxxxxx and are skipped, so a two-byte
  // letter counts once.
  std::int64_t n = 0;
  for (unsigned char c : value)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Equals 2^32 - 1, the byte limit of longtext and longblob in MySQL. The catalogue cells hold
// 2147483647 for them, so DescribeColumnType puts this value in.
constexpr std::int64_t LargestSize = 4294967295LL;

// Keeps sizes between 0 and the limit, which matters after a multiplication by the bytes per
// character.
std::int64_t Bounded(std::int64_t size) { return size < 0 ? 0 : size > LargestSize ? LargestSize : size; }

}  // namespace

// The ranges are stored in the order of the enumeration, so the back end's value is the index; a
// value beyond the table gets the MySQL range. Rows from first up to listend are offered as type
// information, while the name search runs on to searchend and so also finds names that are not
// listed.
const TTypeRange& TypeRangeOf(TBackEnd backend) {
  std::size_t index = static_cast<std::size_t>(backend);
  return Ranges[index < std::size(Ranges) ? index : 0];
}

// The reference points into the static catalogue and stays valid. A text that matches nothing
// gives the back end's unknown row, so callers need no test for a missing row.
const ttyperow& FindTypeRow(TBackEnd backend, std::string_view typeText) {
  return *FindRow(backend, ParseTypeText(typeText)).row;
}

const ttyperow& FindTypeRow(const tDRVDBC& dbc, std::string_view typeText) {
  return FindTypeRow(dbc.backend, typeText);
}

// Works by pointer distance, so the argument has to be a row of the catalogue itself; a copy of a
// row would give a meaningless number.
std::size_t TypeRowNumber(const ttyperow& row) { return static_cast<std::size_t>(&row - TypeCatalogue); }

// A cell is either a number, marked by a null text pointer, or a text. Numbers come back from the
// prepared texts, and the NULL marker comes back as no value.
std::optional<std::string_view> GetTypeCellText(const ttyperow& row, int cell) {
  const ttypecell& c = CellOf(row, cell);
  if (c.text == nullptr) {
    // Guards the index into the prepared texts.
    if (c.number < IntegerTexts::Lowest || c.number > IntegerTexts::Highest) ThrowRangeCheck();
    return std::string_view(CellNumbers.text[c.number - IntegerTexts::Lowest]);
  }
  std::string_view text = c.text;
  if (text == N) return std::nullopt;
  return text;
}

// Also reads numbers stored as text, such as the column size 65535. An empty text counts as 0,
// while the NULL marker and other words give no value.
std::optional<std::int32_t> GetTypeCellInt(const ttyperow& row, int cell) {
  const ttypecell& c = CellOf(row, cell);
  if (c.text == nullptr) return c.number;
  std::string_view text = c.text;
  if (text.empty()) return 0;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The second test demands that the whole text was used, so digits followed by letters are not
  // accepted as a number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads the number without a check, which requires the data type cell of every row to be numeric.
SQLSMALLINT TypeNameToSqlType(const tDRVDBC& dbc, std::string_view typeText) {
  return FindTypeRow(dbc, typeText).cells[tcDataType].number;
}

// The view refers to the catalogue's own text, so it outlives the type text passed in.
std::string_view TypeNameToTypeName(const tDRVDBC& dbc, std::string_view typeText) {
  return FindTypeRow(dbc, typeText).cells[tcTypeName].text;
}

// Gives the largest number of bytes per character and whether the text is UTF-8. The flag controls
// how CharacterCount counts, so utf16 has the width 4 but not the flag. An empty or unlisted name
// counts as one byte per character.
TCharsetWidth CharsetWidthOf(std::string_view charset) {
  // The character set of a collation name ("utf8mb4_general_ci") is its first part.
  std::string name;
  for (char c : charset) {
    if (c == '_') break;
    name.push_back(LowerAscii(c));
  }
  if (name == "utf8mb4" || name == "utf16" || name == "utf16le" || name == "utf32") return {4, name == "utf8mb4"};
  // In MySQL the name utf8 stands for the three-byte form; four bytes need utf8mb4.
  if (name == "utf8" || name == "utf8mb3") return {3, true};
  if (name == "ujis" || name == "eucjpms") return {3, false};
  if (name == "gb18030") return {4, false};
  if (name == "ucs2" || name == "gbk" || name == "big5" || name == "sjis" || name == "cp932" || name == "euckr" ||
      name == "gb2312")
    return {2, false};
  return {1, false};
}

// The character set reported by the server takes precedence. Without it a UTF-8 connection is
// given the widest case, four bytes, so that lengths are not set too small.
TCharsetWidth SessionCharsetWidth(const tDRVDBC& dbc) {
  if (!dbc.servercharset.empty()) return CharsetWidthOf(dbc.servercharset);
  return dbc.config.utf8remote ? TCharsetWidth{4, true} : TCharsetWidth{};
}

bool TColumnType::IsCharacter() const {
  switch (dataType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

// A MySQL bit column wider than one bit is binary by this test, because FindRow gives it the
// binary row.
bool TColumnType::IsBinary() const {
  return dataType == SQL_BINARY || dataType == SQL_VARBINARY || dataType == SQL_LONGVARBINARY;
}

std::string DataSourceTypeName(TBackEnd backend, std::string_view typeText) {
  static constexpr std::pair<int, const char*> MySqlCodes[] = {
      {1, "TINYINT"},     {2, "SMALLINT"},    {3, "INT"},         {4, "FLOAT"},     {5, "DOUBLE"},
      {7, "TIMESTAMP"},   {8, "BIGINT"},      {9, "MEDIUMINT"},   {10, "DATE"},     {11, "TIME"},
      {12, "DATETIME"},   {13, "YEAR"},       {16, "BIT"},        {246, "DECIMAL"}, {247, "ENUM"},
      {248, "SET"},       {249, "TINYBLOB"},  {250, "MEDIUMBLOB"}, {251, "LONGBLOB"}, {252, "BLOB"},
      {253, "VARCHAR"},   {254, "CHAR"},      {501, "TINYINT UNSIGNED"}, {502, "SMALLINT UNSIGNED"},
      {503, "INT UNSIGNED"}, {508, "BIGINT UNSIGNED"}, {509, "MEDIUMINT UNSIGNED"}, {600, "BINARY"},
      {601, "VARBINARY"}, {749, "TINYTEXT"},  {750, "MEDIUMTEXT"}, {751, "LONGTEXT"}, {752, "TEXT"},
  };
  const TTypeText t = ParseTypeText(typeText);
  // A name made of digits alone is a column type code: 253 gives VARCHAR. A code that is not in
  // the table falls through and is returned as its digits.
  if (backend == beMySQL && !t.name.empty() && t.name.find_first_not_of("0123456789") == std::string::npos) {
    const int code = std::atoi(t.name.c_str());
    for (const auto& [known, name] : MySqlCodes)
      if (known == code) return name;
  }
  // A text without a name has nothing to put in upper case, so the name of the row FindRow falls
  // back to is used.
  if (t.name.empty()) return std::string(FindRow(backend, t).row->cells[tcTypeName].text);
  std::string name = UpperAscii(t.name);
  // The flag is also set by zerofill, so int(8) zerofill becomes INT UNSIGNED. Lengths and other
  // words are dropped.
  if (t.unsigned_) name += " UNSIGNED";
  return name;
}

TColumnType DescribeColumnType(TBackEnd backend, std::string_view typeText, TCharsetWidth width) {
  const TTypeText t = ParseTypeText(typeText);
  const TFoundRow found = FindRow(backend, t);
  TColumnType d;
  d.row = found.row;
  const ttyperow& row = *found.row;
  d.dataType = row.cells[tcDataType].number;
  // int(11) matches exactly and reports the row's int. int(10) unsigned zerofill does not, so its
  // own words are kept, without the group.
  if (found.exact || t.name.empty()) {
    d.typeName = row.cells[tcTypeName].text;
  } else {
    d.typeName = t.name;
    for (const std::string& w : t.words) d.typeName += " " + w;
  }
  const std::int64_t catalogueSize = GetTypeCellInt(row, tcColumnSize).value_or(0);
  const std::string_view rowName = row.cells[tcTypeName].text;
  // The row is asked as well, because a type given as a code carries no word: 503 is unsigned by
  // its row alone.
  d.unsigned_ = t.unsigned_ || GetTypeCellText(row, tcUnsignedAttribute) == std::optional<std::string_view>("1");
  // A width below 1 is raised to 1, so the byte lengths do not become zero or negative.
  const std::int64_t bytesPerChar = width.maxbytes < 1 ? 1 : width.maxbytes;
  // For times the number in the group is the count of fractional digits. Values above 9 are taken
  // for something else and ignored.
  const std::int64_t fraction = t.length && *t.length <= 9 ? *t.length : 0;
  switch (d.dataType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: {
      std::int64_t chars = catalogueSize;
      if (IsEnumOrSet(t.name) && !t.values.empty()) {
        // An enum holds one of its values, a set any of them joined by commas.
        chars = 0;
        for (const std::string& v : t.values) {
          std::int64_t n = CharacterCount(v, width.utf8);
          // enum('a','bcd') needs 3 characters, its longest value. set('a','bcd') adds them up to
          // 4, and the separating comma below makes 5.
          chars = t.name == "enum" ? std::max(chars, n) : chars + n;
        }
        if (t.name == "set") chars += static_cast<std::int64_t>(t.values.size()) - 1;
      } else if (t.name == "uuid") {
        // The branches for uuid and the inet types have to precede the general ones. These names
        // borrow the char and varchar rows, and without a group uuid would otherwise end up with
        // the length 1 of a plain char.
        chars = 36;
      } else if (t.name == "inet6") {
        chars = 39;
      } else if (t.name == "inet4") {
        chars = 15;
      } else if (t.length && t.readable) {
        chars = *t.length;
      } else if (t.hasGroup && !t.readable) {
        chars = catalogueSize;
      } else if (rowName == "char") {
        // A char without a length holds one character. The name test is case-sensitive and so
        // applies to the MySQL row and its aliases, such as nchar.
        chars = 1;
      }
      d.columnSize = Bounded(chars);
      // Characters times bytes: varchar(20) on a utf8mb4 session has a column size of 20 and an
      // octet length of 80.
      d.octetLength = Bounded(chars * bytesPerChar);
      d.displaySize = d.columnSize;
      break;
    }
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: {
      // A text type's limit is in bytes; it may hold as many single-byte characters.
      std::int64_t chars = rowName == "longtext" || rowName == "751" ? LargestSize : catalogueSize;
      // longtext has the limit as its size already, so its octet length is cut back to the same
      // value by Bounded. text on a three-byte character set gives 65535 and 196605.
      d.columnSize = Bounded(chars);
      d.octetLength = Bounded(chars * bytesPerChar);
      d.displaySize = d.columnSize;
      break;
    }
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: {
      std::int64_t bytes = catalogueSize;
      // Rounds bits up to whole bytes: bit(10) takes (10 + 7) / 8 = 2. The branches after it give
      // longblob and the geometry types that borrow its row the full limit, take binary(16) as 16
      // bytes, and count a bare binary as 1 byte.
      if (t.name == "bit" && t.length) bytes = (*t.length + 7) / 8;
      else if (d.dataType == SQL_LONGVARBINARY && std::string_view(row.cells[tcLocalTypeName].text) == "longblob")
        bytes = LargestSize;
      else if (d.dataType != SQL_LONGVARBINARY && t.length && t.readable) bytes = *t.length;
      else if (d.dataType == SQL_BINARY && !t.hasGroup && rowName == "binary") bytes = 1;
      d.columnSize = Bounded(bytes);
      d.octetLength = d.columnSize;
      // Binary data is shown as two hexadecimal digits per byte.
      d.displaySize = Bounded(2 * bytes);
      break;
    }
    case SQL_DECIMAL: case SQL_NUMERIC: {
      // MySQL reads a bare decimal as decimal(10,0); the other back ends take the size from their
      // row.
      std::int64_t precision = t.length ? *t.length : (backend == beMySQL ? 10 : catalogueSize);
      std::int64_t scale = t.scale ? *t.scale : 0;
      if (precision < 1) precision = 1;
      d.columnSize = precision;
      // The digits are stored in 16 bits, so a larger number is cut down before the cast.
      d.decimalDigits = static_cast<std::int16_t>(std::min<std::int64_t>(scale, 32767));
      // Two more than the precision, for the sign and the decimal point: decimal(10,2) needs 12.
      d.octetLength = precision + 2;
      d.displaySize = precision + 2;
      break;
    }
    case SQL_BIT:
      d.columnSize = 1;
      d.octetLength = 1;
      d.displaySize = 1;
      break;
    case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: {
      d.columnSize = catalogueSize;
      // Set to 0 and not left empty, since integers have a known scale of zero.
      d.decimalDigits = 0;
      d.octetLength = d.dataType == SQL_TINYINT    ? 1
                      : d.dataType == SQL_SMALLINT ? 2
                      : d.dataType == SQL_INTEGER  ? 4
                                                   : 8;
      // Both spellings of the year row are tested, by name and by code. A year is shown with four
      // digits and without room for a sign.
      const bool year = rowName == "year" || rowName == "13";
      // A signed int needs 10 digits and a sign, so 11, and an unsigned one 10. Bigint takes 20
      // either way: 19 digits and a sign, or 20 digits.
      d.displaySize = year ? 4 : d.dataType == SQL_BIGINT ? 20 : catalogueSize + (d.unsigned_ ? 0 : 1);
      break;
    }
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
      d.columnSize = d.dataType == SQL_REAL ? 7 : 15;
      // Just a text with a scale, such as double(8,2), gets decimal digits.
      if (t.scale) d.decimalDigits = static_cast<std::int16_t>(std::min<std::int64_t>(*t.scale, 32767));
      d.octetLength = d.dataType == SQL_REAL ? 4 : 8;
      d.displaySize = d.dataType == SQL_REAL ? 14 : 24;
      break;
    case SQL_TYPE_DATE: case SQL_DATE:
      d.columnSize = 10;
      // The octet lengths of the date and time types are the sizes of the ODBC C structures: 6
      // bytes for a date or a time, 16 for a timestamp.
      d.octetLength = 6;
      d.displaySize = 10;
      break;
    case SQL_TYPE_TIME: case SQL_TIME:
      // hh:mm:ss takes 8 characters. A fraction adds its digits and the point, so time(3) takes
      // 12.
      d.columnSize = 8 + (fraction > 0 ? fraction + 1 : 0);
      d.decimalDigits = static_cast<std::int16_t>(fraction);
      d.octetLength = 6;
      d.displaySize = d.columnSize;
      break;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP:
      // The same rule on 19 characters: datetime(6) gives 19 + 7 = 26, and a plain datetime stays
      // at 19.
      d.columnSize = 19 + (fraction > 0 ? fraction + 1 : 0);
      d.decimalDigits = static_cast<std::int16_t>(fraction);
      d.octetLength = 16;
      d.displaySize = d.columnSize;
      break;
    default:
      d.columnSize = Bounded(catalogueSize);
      d.octetLength = d.columnSize;
      d.displaySize = d.columnSize;
      break;
  }
  return d;
}

// Takes the character width from the session, so the octet lengths fit what the connection
// transfers.
TColumnType DescribeColumnType(const tDRVDBC& dbc, std::string_view typeText) {
  return DescribeColumnType(dbc.backend, typeText, SessionCharsetWidth(dbc));
}

// Catalog results carry 32-bit integers, so the longtext size 4294967295 is reported as
// 2147483647. A negative size becomes 0.
std::int32_t ClampToInt32(std::int64_t size) {
  return size > INT32_MAX ? INT32_MAX : size < 0 ? 0 : static_cast<std::int32_t>(size);
}

std::int32_t GetTypeColumnSize(TBackEnd backend, std::string_view typeText) {
  return ClampToInt32(DescribeColumnType(backend, typeText).columnSize);
}

// May differ from the overload above for enum and set: their values are counted in characters or
// in bytes depending on the session's character set.
std::int32_t GetTypeColumnSize(const tDRVDBC& dbc, std::string_view typeText) {
  return ClampToInt32(DescribeColumnType(dbc, typeText).columnSize);
}

std::optional<std::int32_t> GetTypeDecimalDigits(TBackEnd backend, std::string_view typeText) {
  std::optional<std::int16_t> digits = DescribeColumnType(backend, typeText).decimalDigits;
  // No value means that the type has no scale to report, which callers have to keep apart from a
  // scale of 0.
  if (!digits) return std::nullopt;
  return *digits;
}

std::optional<std::int32_t> GetTypeDecimalDigits(const tDRVDBC& dbc, std::string_view typeText) {
  // Decimal digits come from the type text alone and not from the character width, so the session
  // is not needed here.
  return GetTypeDecimalDigits(dbc.backend, typeText);
}

std::vector<std::size_t> TypeInfoOrder(TBackEnd backend) {
  // MySQL: by DATA_TYPE, and within one the closest type first: the plain type before its unsigned
  // and auto_increment forms, the largest long type first, year after the smallints.
  static constexpr std::size_t MySqlOrder[] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  11, 9,  13, 10, 12, 14, 15, 18, 17, 16, 19, 20, 21, 22, 23, 24, 25,
      26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 47, 41, 42, 43, 44, 39, 40, 50, 45, 46, 48, 49};
  const TTypeRange& range = TypeRangeOf(backend);
  // The MySQL order is written out by hand and covers rows 0 to 50. A new listed row has to be
  // entered there as well, or it will not be reported.
  if (range.first == TypeRangeOf(beMySQL).first) return {std::begin(MySqlOrder), std::end(MySqlOrder)};
  std::vector<std::size_t> order;
  for (std::size_t i = range.first; i < range.listend; ++i) order.push_back(i);
  // The sort has to be stable so that rows with the same data type keep their catalogue order:
  // Oracle's BFILE, BLOB and LONG RAW stay in that sequence.
  std::stable_sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
    return TypeCatalogue[a].cells[tcDataType].number < TypeCatalogue[b].cells[tcDataType].number;
  });
  return order;
}

void AddTypeInfoRow(tDRVSTMT& stmt, const ttyperow& row, SQLINTEGER odbcVersion) {
  std::size_t r = AppendResultRow(stmt);
  // Relies on the cells having the same order as the result's columns. The loop ends before the
  // last cell, the default C type, which is for internal use and has no column.
  for (int cell = tcTypeName; cell <= tcIntervalPrecision; ++cell) {
    switch (cell) {
      case tcTypeName: case tcLiteralPrefix: case tcLiteralSuffix: case tcCreateParams:
      case tcLocalTypeName:
        AddRowVariant(stmt, r, GetTypeCellText(row, cell));
        break;
      case tcDataType:
        // DATA_TYPE is adapted to the application's ODBC version. The SQL_DATA_TYPE cell goes
        // through the default branch and keeps its stored value.
        AddRowInteger(stmt, r, DataTypeForVersion(static_cast<SQLSMALLINT>(row.cells[cell].number), odbcVersion));
        break;
      default:
        // Also covers numbers stored as text, such as sizes and flags. A cell holding the NULL
        // marker yields no value and becomes NULL in the result.
        if (std::optional<std::int32_t> value = GetTypeCellInt(row, cell))
          AddRowInteger(stmt, r, *value);
        else
          AddRowVariant(stmt, r, std::nullopt);
    }
  }
}

// An ODBC 2 application does not know the ODBC 3 date-time codes, so 91, 92 and 93 are turned into
// 9, 10 and 11 for it. Other types and versions pass unchanged.
SQLSMALLINT DataTypeForVersion(SQLSMALLINT dataType, SQLINTEGER odbcVersion) {
  if (odbcVersion != SQL_OV_ODBC2) return dataType;
  switch (dataType) {
    case SQL_TYPE_DATE: return SQL_DATE;
    case SQL_TYPE_TIME: return SQL_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_TIMESTAMP;
    default: return dataType;
  }
}

bool IsOdbcSqlType(SQLSMALLINT type) {
  switch (type) {
    case SQL_ALL_TYPES: case SQL_CHAR: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER:
    case SQL_SMALLINT: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_DATE: case SQL_TIME:
    case SQL_TIMESTAMP: case SQL_VARCHAR: case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
    case SQL_LONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: case SQL_BIGINT:
    case SQL_TINYINT: case SQL_BIT: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: case SQL_GUID:
      return true;
    default:
      // The interval codes are consecutive, so a range test covers them all. Types accepted here
      // need not have a catalogue row: an interval type is valid and simply yields an empty list.
      return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND;
  }
}

SQLRETURN BuildTypeInfoResult(tDRVSTMT& stmt, SQLSMALLINT dataType) {
  // The 19 columns match cells 0 to 18 of a catalogue row, because AddTypeInfoRow fills them by
  // position.
  static constexpr struct {
    const char* name;
    const char* type;
    bool notNull;
  } Columns[] = {
      {"TYPE_NAME", "varchar", true},          {"DATA_TYPE", "smallint", true},
      {"COLUMN_SIZE", "int", false},           {"LITERAL_PREFIX", "varchar", false},
      {"LITERAL_SUFFIX", "varchar", false},    {"CREATE_PARAMS", "varchar", false},
      {"NULLABLE", "smallint", true},          {"CASE_SENSITIVE", "smallint", true},
      {"SEARCHABLE", "smallint", true},        {"UNSIGNED_ATTRIBUTE", "smallint", false},
      {"FIXED_PREC_SCALE", "smallint", true},  {"AUTO_UNIQUE_VALUE", "smallint", false},
      {"LOCAL_TYPE_NAME", "varchar", false},   {"MINIMUM_SCALE", "smallint", false},
      {"MAXIMUM_SCALE", "smallint", false},    {"SQL_DATA_TYPE", "smallint", true},
      {"SQL_DATETIME_SUB", "smallint", false}, {"NUM_PREC_RADIX", "int", false},
      {"INTERVAL_PRECISION", "smallint", false},
  };
  const tDRVDBC& dbc = *stmt.dbc;
  const SQLINTEGER version = dbc.env ? dbc.env->odbcversion : SQL_OV_ODBC3;
  // The type is checked before anything is cleared, so a call with an invalid type leaves the
  // statement's previous result as it was.
  if (!IsOdbcSqlType(dataType)) return PostDiagnostic("HY004", stmt.diag, version);
  ClearResultSet(stmt);
  stmt.affectedrows = -1;
  NewResultSet(stmt);
  std::string_view charset = dbc.config.utf8remote ? "utf8" : "";
  for (const auto& column : Columns) DefineResultColumn(stmt, column.name, column.type, charset).not_null = column.notNull;
  // The ODBC 2 date-time codes find the ODBC 3 rows too.
  SQLSMALLINT alsoWanted = dataType;
  // The original code stays in the comparison as well, since some rows carry the ODBC 2 codes
  // themselves: a request for 9 finds rows with 9 and rows with 91.
  if (dataType == SQL_DATE) alsoWanted = SQL_TYPE_DATE;
  if (dataType == SQL_TIME) alsoWanted = SQL_TYPE_TIME;
  if (dataType == SQL_TIMESTAMP) alsoWanted = SQL_TYPE_TIMESTAMP;
  for (std::size_t i : TypeInfoOrder(dbc.backend)) {
    const ttyperow& row = TypeCatalogue[i];
    const std::optional<std::int32_t> rowType = GetTypeCellInt(row, tcDataType);
    // The row's stored code is compared, not the one adapted to the ODBC version; that conversion
    // happens when the row is written.
    if (dataType == SQL_ALL_TYPES || rowType == dataType || rowType == alsoWanted) AddTypeInfoRow(stmt, row, version);
  }
  return SQL_SUCCESS;
}
