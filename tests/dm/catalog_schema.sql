-- Schema of the catalog tests: two databases with same-named tables and constraints, composite
-- keys, foreign keys within and across the databases (one to a UNIQUE key), views (one broken),
-- awkward names, and routines with IN, OUT and INOUT parameters.
-- zelvarin_cat_b refers to zelvarin_cat_a, so it goes first.
DROP DATABASE IF EXISTS zelvarin_cat_b;
DROP DATABASE IF EXISTS zelvarin_cat_a;
CREATE DATABASE zelvarin_cat_a CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE DATABASE zelvarin_cat_b CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;

USE zelvarin_cat_a;

CREATE TABLE customers (
    id INT NOT NULL PRIMARY KEY,
    code VARCHAR(10) NOT NULL,
    name VARCHAR(40) NULL,
    UNIQUE KEY uq_code (code)
) ENGINE=InnoDB COMMENT='people who buy';

CREATE TABLE orders (
    region CHAR(2) NOT NULL,
    order_no INT NOT NULL,
    customer_id INT NULL,
    note VARCHAR(50) NULL,
    changed TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
    stamped TIMESTAMP NULL DEFAULT NULL,
    PRIMARY KEY (region, order_no),
    KEY idx_note (note),
    CONSTRAINT fk_orders_customer FOREIGN KEY (customer_id) REFERENCES customers (id)
) ENGINE=InnoDB;

CREATE TABLE order_lines (
    region CHAR(2) NOT NULL,
    order_no INT NOT NULL,
    line SMALLINT NOT NULL,
    item VARCHAR(30) NOT NULL,
    PRIMARY KEY (region, order_no, line),
    CONSTRAINT fk_lines_orders FOREIGN KEY (region, order_no) REFERENCES orders (region, order_no)
        ON DELETE CASCADE ON UPDATE RESTRICT
) ENGINE=InnoDB;

-- No primary key: the first unique key is partly nullable, the second is not.
CREATE TABLE nopk (
    u1 INT NULL,
    u2 INT NOT NULL,
    u3 INT NOT NULL,
    other INT NULL,
    UNIQUE KEY uk_u1 (u1),
    UNIQUE KEY uk_u23 (u2, u3)
) ENGINE=InnoDB;

CREATE TABLE a_b (id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE axb (id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE `pct%tab` (id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE `with blank` (`col one` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE `quo'te"s` (`it's` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE `back``tick` (id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE `grüße` (`maß` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;

CREATE VIEW v_orders AS SELECT region, order_no, note FROM orders;
CREATE TABLE gone (id INT) ENGINE=InnoDB;
CREATE VIEW v_broken AS SELECT id FROM gone;
DROP TABLE gone;

DELIMITER //
CREATE PROCEDURE p_modes(IN p_in INT, OUT p_out VARCHAR(20), INOUT p_both DECIMAL(10,2))
    COMMENT 'three modes'
BEGIN
    SET p_out = CONCAT('got ', p_in);
    SET p_both = p_both * 2;
END//
CREATE FUNCTION f_twice(x INT) RETURNS BIGINT DETERMINISTIC
BEGIN
    RETURN x * 2;
END//
DELIMITER ;

USE zelvarin_cat_b;

-- Same names as in zelvarin_cat_a, other shapes and other rules.
CREATE TABLE orders (
    id INT NOT NULL PRIMARY KEY,
    ref VARCHAR(10) NOT NULL,
    UNIQUE KEY uq_ref (ref)
) ENGINE=InnoDB;

CREATE TABLE order_lines (
    order_no INT NULL,
    line SMALLINT NOT NULL PRIMARY KEY,
    CONSTRAINT fk_lines_orders FOREIGN KEY (order_no) REFERENCES orders (id)
        ON DELETE SET NULL ON UPDATE NO ACTION
) ENGINE=InnoDB;

-- Across the databases, to a UNIQUE key.
CREATE TABLE invoices (
    id INT NOT NULL PRIMARY KEY,
    cust_code VARCHAR(10) NULL,
    CONSTRAINT fk_invoices_customer FOREIGN KEY (cust_code) REFERENCES zelvarin_cat_a.customers (code)
        ON DELETE SET NULL ON UPDATE CASCADE
) ENGINE=InnoDB;
