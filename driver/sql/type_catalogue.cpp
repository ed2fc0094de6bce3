#include "sql/type_catalogue.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "api/diagnostics.h"
#include "server/result_set.h"
#include "sql/ascii_case.h"

namespace {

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
    {{"numeric", 2, "19", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "numeric", "0", "19", 2, N, "10", N, 4}},  // 21
    {{"decimal", 3, "19", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "decimal", "0", "19", 3, N, "10", N, 4}},  // 22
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
    {{"float", 7, "7", N, N, N, 1, "0", 0, "0", "0", "0", "float", "0", "2", 7, N, "10", N, 7}},  // 43
    {{"float auto_increment", 7, "7", N, N, N, 0, "0", 0, "0", "0", "1", "float auto_increment", "0", "2", 7, N, "10", N, 7}},  // 44
    {{"date", 91, "10", "'", "'", N, 1, "0", 3, N, "0", N, "date", N, N, 9, 1, N, N, 9}},  // 45
    {{"time", 92, "8", "'", "'", N, 1, "0", 3, N, "0", N, "time", N, N, 9, 2, N, N, 10}},  // 46
    {{"year", 5, "4", N, N, N, 1, "0", 3, "0", "0", "0", "year", N, N, 5, N, "10", N, 5}},  // 47
    {{"datetime", 93, "26", "'", "'", N, 1, "0", 3, N, "0", N, "datetime", "0", "6", 9, 3, N, N, 11}},  // 48
    {{"timestamp", 93, "14", "'", "'", N, 0, "0", 3, N, "0", N, "timestamp", "0", "0", 9, 3, N, N, 11}},  // 49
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
    {{"246", 3, "19", N, N, "precision,scale", 1, "0", 3, "0", "0", "0", "decimal", "0", "19", 3, N, "10", N, 4}},  // 72
    {{"3", 4, "10", N, N, N, 1, "0", 3, "0", "0", "0", "integer", N, N, 4, N, "10", N, 4}},  // 73
    {{"503", 4, "10", N, N, N, 1, "0", 3, "1", "0", "0", "integer unsigned", N, N, 4, N, "10", N, 4}},  // 74
    {{"9", 4, "7", N, N, N, 1, "0", 3, "0", "0", "0", "mediumint", N, N, 4, N, "10", N, 4}},  // 75
    {{"509", 4, "8", N, N, N, 1, "0", 3, "1", "0", "0", "mediumint unsigned", N, N, 4, N, "10", N, 4}},  // 76
    {{"2", 5, "5", N, N, N, 1, "0", 3, "0", "0", "0", "smallint", N, N, 5, N, "10", N, 5}},  // 77
    {{"502", 5, "5", N, N, N, 1, "0", 3, "1", "0", "0", "smallint unsigned", N, N, 5, N, "10", N, 5}},  // 78
    {{"5", 8, "15", N, N, N, 1, "0", 3, "0", "0", "0", "double", "0", "4", 8, N, "10", N, 8}},  // 79
    {{"4", 7, "7", N, N, N, 1, "0", 0, "0", "0", "0", "float", "0", "2", 7, N, "10", N, 7}},  // 80
    {{"10", 9, "10", "'", "'", N, 1, "0", 3, N, "0", N, "date", N, N, 9, 9, N, N, 9}},  // 81
    {{"11", 10, "8", "'", "'", N, 1, "0", 3, N, "0", N, "time", N, N, 9, 10, N, N, 10}},  // 82
    {{"13", 5, "4", N, N, N, 1, "0", 3, "0", "0", "0", "year", N, N, 5, N, "10", N, 5}},  // 83
    {{"12", 11, "26", "'", "'", N, 1, "0", 3, N, "0", N, "datetime", "0", "6", 9, 11, N, N, 11}},  // 84
    {{"7", 11, "14", "'", "'", N, 0, "0", 3, N, "0", N, "timestamp", "0", "0", 9, 11, N, N, 11}},  // 85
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
  static constexpr int Lowest = -99, Highest = 299;
  char text[Highest - Lowest + 1][5] = {};
  constexpr IntegerTexts() {
    for (int v = Lowest; v <= Highest; ++v) {
      char* t = text[v - Lowest];
      int n = v < 0 ? -v : v, i = 0;
      char digits[4] = {};
      int count = 0;
      do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n > 0);
      if (v < 0) t[i++] = '-';
      while (count > 0) t[i++] = digits[--count];
    }
  }
};
constexpr IntegerTexts CellNumbers;

const ttypecell& CellOf(const ttyperow& row, int cell) {
  if (cell < 0 || cell >= TypeCellCount) ThrowRangeCheck();
  return row.cells[cell];
}

// The type text without its first parenthesised group (or without everything from an unclosed "(").
std::string_view WithoutFirstGroup(std::string_view text, std::string& keep) {
  std::size_t open = text.find('(');
  if (open == std::string_view::npos) return text;
  std::size_t close = text.find(')');
  if (close == std::string_view::npos) return text.substr(0, open);
  if (close < open) return text;
  keep.assign(text.substr(0, open));
  keep.append(text.substr(close + 1));
  return keep;
}

// Decimal integer (leading blanks, optional sign, digits); anything else raises the conversion error.
std::int32_t ReadInteger(std::string_view text) {
  std::string_view digits = text;
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

// What stands in the parentheses of a type text before the first ")" and ","; the part after the
// comma goes to afterComma. False when the text has no "(".
bool ParenthesisedParts(std::string_view text, std::string_view& beforeComma,
                        std::optional<std::string_view>& afterComma) {
  std::size_t open = text.find('(');
  if (open == std::string_view::npos) return false;
  std::string_view inner = text.substr(open + 1);
  std::size_t close = inner.find(')');
  if (close != std::string_view::npos) inner = inner.substr(0, close);
  std::size_t comma = inner.find(',');
  afterComma.reset();
  if (comma != std::string_view::npos) {
    afterComma = inner.substr(comma + 1);
    inner = inner.substr(0, comma);
  }
  beforeComma = inner;
  return true;
}

bool KeepsCatalogueSize(const ttyperow& row) {
  std::string_view name = row.cells[tcTypeName].text;
  return name == "set" || name == "enum";
}

}  // namespace

const TTypeRange& TypeRangeOf(TBackEnd backend) {
  std::size_t index = static_cast<std::size_t>(backend);
  return Ranges[index < std::size(Ranges) ? index : 0];
}

const ttyperow& FindTypeRow(TBackEnd backend, std::string_view typeText) {
  const TTypeRange& range = TypeRangeOf(backend);
  std::string keep;
  std::string_view name = WithoutFirstGroup(typeText, keep);
  for (std::size_t i = range.first; i < range.searchend; ++i)
    if (EqualsIgnoreCase(name, TypeCatalogue[i].cells[tcTypeName].text)) return TypeCatalogue[i];
  return TypeCatalogue[range.unknown];
}

const ttyperow& FindTypeRow(const tDRVDBC& dbc, std::string_view typeText) {
  return FindTypeRow(dbc.backend, typeText);
}

std::size_t TypeRowNumber(const ttyperow& row) { return static_cast<std::size_t>(&row - TypeCatalogue); }

std::optional<std::string_view> GetTypeCellText(const ttyperow& row, int cell) {
  const ttypecell& c = CellOf(row, cell);
  if (c.text == nullptr) {
    if (c.number < IntegerTexts::Lowest || c.number > IntegerTexts::Highest) ThrowRangeCheck();
    return std::string_view(CellNumbers.text[c.number - IntegerTexts::Lowest]);
  }
  std::string_view text = c.text;
  if (text == N) return std::nullopt;
  return text;
}

std::optional<std::int32_t> GetTypeCellInt(const ttyperow& row, int cell) {
  const ttypecell& c = CellOf(row, cell);
  if (c.text == nullptr) return c.number;
  std::string_view text = c.text;
  if (text.empty()) return 0;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

SQLSMALLINT TypeNameToSqlType(const tDRVDBC& dbc, std::string_view typeText) {
  return FindTypeRow(dbc, typeText).cells[tcDataType].number;
}

std::string_view TypeNameToTypeName(const tDRVDBC& dbc, std::string_view typeText) {
  return FindTypeRow(dbc, typeText).cells[tcTypeName].text;
}

std::int32_t GetTypeColumnSize(TBackEnd backend, std::string_view typeText) {
  const ttyperow& row = FindTypeRow(backend, typeText);
  std::int32_t size = GetTypeCellInt(row, tcColumnSize).value_or(0);
  std::string_view number;
  std::optional<std::string_view> afterComma;
  if (KeepsCatalogueSize(row) || !ParenthesisedParts(typeText, number, afterComma)) return size;
  std::int32_t declared = ReadInteger(number);
  if (declared > INT32_MAX - 2) throw std::overflow_error("Integer overflow");
  size = declared + 2;
  if (row.cells[tcDataType].number == SQL_BIT) size = (size - 1) / 8 + 1;
  return size;
}

std::int32_t GetTypeColumnSize(const tDRVDBC& dbc, std::string_view typeText) {
  return GetTypeColumnSize(dbc.backend, typeText);
}

std::optional<std::int32_t> GetTypeDecimalDigits(TBackEnd backend, std::string_view typeText) {
  const ttyperow& row = FindTypeRow(backend, typeText);
  std::optional<std::int32_t> digits;
  switch (row.cells[tcDataType].number) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      break;
    default:
      digits = 0;
  }
  std::string_view number;
  std::optional<std::string_view> afterComma;
  if (!KeepsCatalogueSize(row) && ParenthesisedParts(typeText, number, afterComma) && afterComma)
    digits = ReadInteger(*afterComma);
  return digits;
}

std::optional<std::int32_t> GetTypeDecimalDigits(const tDRVDBC& dbc, std::string_view typeText) {
  return GetTypeDecimalDigits(dbc.backend, typeText);
}

void AddTypeInfoRow(tDRVSTMT& stmt, const ttyperow& row) {
  std::size_t r = AppendResultRow(stmt);
  for (int cell = tcTypeName; cell <= tcIntervalPrecision; ++cell) {
    switch (cell) {
      case tcTypeName: case tcLiteralPrefix: case tcLiteralSuffix: case tcCreateParams:
      case tcLocalTypeName:
        AddRowVariant(stmt, r, GetTypeCellText(row, cell));
        break;
      default:
        if (std::optional<std::int32_t> value = GetTypeCellInt(row, cell))
          AddRowInteger(stmt, r, *value);
        else
          AddRowVariant(stmt, r, std::nullopt);
    }
  }
}

SQLRETURN BuildTypeInfoResult(tDRVSTMT& stmt, SQLSMALLINT dataType) {
  static constexpr struct {
    const char* name;
    const char* type;
  } Columns[] = {
      {"TYPE_NAME", "varchar"},        {"DATA_TYPE", "smallint"},
      {"COLUMN_SIZE", "int"},          {"LITERAL_PREFIX", "varchar"},
      {"LITERAL_SUFFIX", "varchar"},   {"CREATE_PARAMS", "varchar"},
      {"NULLABLE", "smallint"},        {"CASE_SENSITIVE", "smallint"},
      {"SEARCHABLE", "smallint"},      {"UNSIGNED_ATTRIBUTE", "smallint"},
      {"FIXED_PREC_SCALE", "smallint"}, {"AUTO_UNIQUE_VALUE", "smallint"},
      {"LOCAL_TYPE_NAME", "varchar"},  {"MINIMUM_SCALE", "smallint"},
      {"MAXIMUM_SCALE", "smallint"},   {"SQL_DATA_TYPE", "smallint"},
      {"SQL_DATETIME_SUB", "smallint"}, {"NUM_PREC_RADIX", "int"},
      {"INTERVAL_PRECISION", "smallint"},
  };
  ClearResultSet(stmt);
  stmt.affectedrows = -1;
  NewResultSet(stmt);
  const tDRVDBC& dbc = *stmt.dbc;
  std::string_view charset = dbc.config.utf8remote ? "utf8" : "";
  for (const auto& column : Columns) DefineResultColumn(stmt, column.name, column.type, charset);
  const TTypeRange& range = TypeRangeOf(dbc.backend);
  for (std::size_t i = range.first; i < range.listend; ++i) {
    const ttyperow& row = TypeCatalogue[i];
    if (dataType == SQL_ALL_TYPES || GetTypeCellInt(row, tcDataType) == dataType) AddTypeInfoRow(stmt, row);
  }
  return SQL_SUCCESS;
}
